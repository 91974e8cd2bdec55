// The Player's commands and play over small frame images, run pass by pass on the test thread.
#include "playback/Player.h"
#include "playback/PlayerListener.h"
#include "support/InlineRunner.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace Vorel::playtest {
namespace {

TEST(PlayerCodes, PlayCommandsAreTheNonzeroCodesBelowAMillion) {
    struct Case {
        int code;
        bool play;
    };
    const Case cases[] = {{0, false},       {1, true},        {2, true},        {-1, true},
                          {-5, true},       {5, true},        {999999, true},   {1000000, false},
                          {1000001, false}, {1000007, false}, {3000001, false}, {INT32_MIN, true}};
    for (const Case& c : cases)
        EXPECT_EQ(isPlayCommand(c.code), c.play) << c.code;
}

TEST(PlayerChannels, SingleChannelFollowsTheMaskAndAnUnchangedMaskIsRefused) {
    Player p;
    EXPECT_EQ(p.playMask(), 0xFFFFFFFFu);
    EXPECT_EQ(p.singleChannel(), -1);
    struct Case {
        std::uint32_t mask;
        int single;
        bool changed;
        int expectSingle;
    };
    const Case cases[] = {
        {0xFFFFFFFFu, 3, false, -1}, // the mask in force: nothing changes, not even the single channel
        {1u << 5, -1, true, 5},      {0, -1, true, -2}, {0x3, -1, true, -1},
        {0x80000000u, -1, true, 31}, {0x6, 2, true, 2}, {0x6, -1, false, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(p.setChannels(c.mask, c.single), c.changed) << std::hex << c.mask;
        EXPECT_EQ(p.singleChannel(), c.expectSingle) << std::hex << c.mask;
    }
}

TEST(PlayerLifecycle, CommandsWithoutAWorkerAreDropped) {
    Player p;
    p.play(Player::cmdPlayWithSound);
    p.goFirst();
    p.pause(true);
    p.notifyEndOfPlay();
    EXPECT_EQ(p.pendingCommand(), 0);
    EXPECT_FALSE(p.isInitialised());
}

} // namespace
} // namespace Vorel::playtest
