// The Player's invariant checks: silent over every legal hand-shake, and fatal on a broken one.
#include <gtest/gtest.h>

#include "foundation/Invariant.h"
#include "playback/Player.h"
#include "storage/records/BankType.h"
#include "support/PlayerRig.h"
#include "testkit/playback/PlaybackImage.h"

namespace Vorel::playtest {

using namespace testkit;

namespace {

class PlayerInvariants : public ::testing::Test {
protected:
    PlayerInvariants() {
        img.addFrames(0, BankType::TIME_LAPSE, {key(0, at(0), 1), inter(0, at(1), 1), key(0, at(2), 2)});
    }
    PlaybackImage img;
};
using PlayerInvariantsDeathTest = PlayerInvariants;

TEST_F(PlayerInvariants, HoldAndCommandsThatFollowTheHandShakesPass) {
    PlayerRig rig(img.group());
    ASSERT_TRUE(rig.initialised);
    rig.run(Player::cmdFirst);
    rig.run(Player::cmdPlay);
    rig.run(Player::cmdStepBackward);
    rig.player.notifyEndOfPlay();
    rig.player.pause(true);
    rig.player.checkState();
}

TEST_F(PlayerInvariantsDeathTest, HoldingAtTheEndOutsidePlayAborts) {
    if (!kInvariantChecks)
        GTEST_SKIP() << "built without invariant checks";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            PlayerRig rig(img.group());
            rig.player.breakHoldForTest();
            // The next transition checks the state and finds a hold with no play command running.
            rig.run(Player::cmdFirst);
        },
        "Player \\(2\\)");
}

} // namespace
} // namespace Vorel::playtest
