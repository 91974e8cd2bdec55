// Faults found in the Player, each shown by the behaviour a user needs: rebuilding an inter frame counts
// every frame it walks but never reports more progress than its total, and another camera's damage does
// not stop it; backward play over frames sharing a spot does not loop; a rebuild cut short by a channel
// change leaves its camera needing a key frame, so no inter frame goes out after frames the display never
// got.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playback/Player.h"
#include "storage/records/BankType.h"
#include "support/PlayerRig.h"
#include "support/RecordingListener.h"
#include "testkit/playback/PlaybackImage.h"

using namespace Vorel;
using namespace Vorel::playtest;
using namespace Vorel::testkit;

TEST(PlayerFaults, RebuildProgressNeverPassesItsTotal) {
    PlaybackImage img;
    // Sound between camera 0's key frame and its inter frame.
    img.addFrames(0, BankType::TIME_LAPSE,
                  {key(0, at(0), 1), key(1, at(0, 1), 5), audio(0, at(0, 2), 0), audio(1, at(0, 3), 1),
                   inter(0, at(1), 1)});
    PlayerRig rig(img.group());
    ASSERT_TRUE(rig.initialised);
    // Every frame walked counts, sound too; the report stays at the total once it is reached.
    EXPECT_EQ(rig.gotoSpot(at(1), 7, true, "FM"), "f0k@10:00:00.0 M1/2 M2/2 M2/2 M2/2 F0i@10:00:01.0");
}

// A spoiled entry of another camera between the key frame and the target does not stop the rebuild: only
// the rebuilt camera's own frames must pass the damage check.
TEST(PlayerFaults, ADamagedFrameOfAnotherCameraLeavesTheRebuildAlone) {
    PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE, {key(0, at(0), 1), inter(0, at(1), 1), key(0, at(2), 2)});
    // Camera 1 in its pre-event bank: a spoiled index entry between camera 0's key frame and inter frame.
    img.addFrames(0, BankType::PRE_EVENT + 1,
                  {key(1, at(0, 1), 11), damaged(inter(1, at(0, 2), 11), Shot::badIndex), key(1, at(3), 12)});
    PlayerRig rig(img.group());
    ASSERT_TRUE(rig.initialised);
    EXPECT_EQ(rig.gotoSpot(at(1), 1, true, "FMN"), "f0k@10:00:00.0 M1/3 M2/3 M3/3 F0i@10:00:01.0");
}

// Frames of one camera that share a spot (a recorder that stamped two pictures alike), with another
// camera's frame at that spot too. Backward play rebuilds the inter frame once and walks on to the start.
TEST(PlayerFaults, BackwardPlayOverFramesSharingASpotReachesTheStart) {
    PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE,
                  {key(0, at(0), 1), key(1, at(0, 1), 11), inter(0, at(1), 1), inter(0, at(1), 1),
                   inter(1, at(1), 11), key(0, at(2), 2), key(1, at(2, 1), 12)});
    PlayerRig rig(img.group());
    ASSERT_TRUE(rig.initialised);
    rig.run(Player::cmdLast);
    int shown = 0;
    rig.setHook([&](const PlayerCall& c) {
        if (c.kind == PlayerCall::FrameOut && c.isTarget && ++shown == 50)
            rig.player.pause(false); // a walk that never ends
    });
    const std::string trace = rig.run(Player::cmdPlayBackward, Spot(), 0, true, "FO");
    EXPECT_LT(shown, 50) << trace;
    EXPECT_NE(trace.find("O1"), std::string::npos) << trace;
}

TEST(PlayerFaults, AnAbortedRebuildLeavesItsCameraNeedingAKeyFrame) {
    PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE,
                  {key(0, at(0), 1), inter(0, at(1), 1), inter(0, at(2), 1), inter(0, at(3), 1),
                   inter(0, at(4), 1), inter(0, at(5), 1), inter(0, at(6), 1)});
    PlayerRig rig(img.group());
    ASSERT_TRUE(rig.initialised);
    ASSERT_TRUE(rig.player.setChannels(0x1u, -1));
    rig.gotoSpot(at(3), 7);
    // Play rebuilds 4 s from the key frame; a camera is switched on during the rebuild (which aborts it)
    // and off again when the abort is reported, so the play loop sees no change of channels.
    bool switched = false;
    rig.setHook([&](const PlayerCall& c) {
        if (c.kind != PlayerCall::Progress)
            return;
        if (!switched && c.value == 1) {
            switched = true;
            rig.player.setChannels(0x5u, -1);
        } else if (switched && c.value == c.value2) {
            rig.player.setChannels(0x1u, -1);
        }
    });
    const std::string trace = rig.run(Player::cmdPlay, Spot(), 0, true, "FM");
    // The key frame went out, the frames after it did not: the next inter frame of camera 0 must not be
    // handed over as if the display had them.
    const size_t abort = trace.find("M4/4");
    ASSERT_NE(abort, std::string::npos) << trace;
    EXPECT_EQ(trace.substr(abort + 5, 3), "f0k") << trace;
}
