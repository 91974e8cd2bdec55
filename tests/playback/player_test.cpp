// The Player's commands and play over small frame images, run pass by pass on the test thread.
#include "foundation/InlineRunner.h"
#include "playback/Player.h"
#include "playback/PlayerListener.h"
#include "storage/records/BankType.h"
#include "support/PlayerRig.h"
#include "testkit/playback/PlaybackImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "foundation/Exception.h"
#include "foundation/TimeRange.h"

namespace Vorel::playtest {

using namespace testkit;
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
    p.play(PlayCommand::playWithSound);
    p.goFirst();
    p.pause(true);
    p.notifyEndOfPlay();
    EXPECT_EQ(p.pendingCommand(), 0);
    EXPECT_FALSE(p.isInitialised());
}

} // namespace
} // namespace Vorel::playtest

namespace Vorel::playtest {
namespace {

// Two cameras, two groups each: camera 0 keys 1 and 2, camera 1 keys 11 and 12, one frame per camera and
// second from 10:00:00 to 10:00:04; one sealed frame, one with a wrong seal.
class TwoCameras : public ::testing::Test {
protected:
    TwoCameras() {
        img.addFrames(0, BankType::TIME_LAPSE,
                      {key(0, at(0), 1), key(1, at(0), 11), inter(0, at(1), 1), inter(1, at(1), 11),
                       inter(0, at(2), 1, Shot::sealed), inter(1, at(2), 11), key(0, at(3), 2, Shot::forged),
                       key(1, at(3), 12), inter(0, at(4), 2), inter(1, at(4), 12)});
    }
    PlaybackImage img;
};

TEST_F(TwoCameras, FirstLastAndStepsShowWhatTheyReach) {
    PlayerRig rig(img.group());
    ASSERT_TRUE(rig.initialised);
    EXPECT_EQ(rig.run(Player::cmdFirst), "B1000001 F0k@10:00:00.0 E1000001");
    EXPECT_EQ(rig.run(Player::cmdStepBackward), "B1000004 O0 E1000004");
    EXPECT_EQ(rig.run(Player::cmdStepForward), "B1000005 F1k@10:00:00.0 E1000005");
    // An inter frame is rebuilt from its key frame: the walk between is reported as progress.
    EXPECT_EQ(rig.run(Player::cmdStepForward), "B1000005 f0k@10:00:00.0 M1/2 M2/2 F0i@10:00:01.0 E1000005");
    EXPECT_EQ(rig.run(Player::cmdLast), "B1000002 f1k@10:00:03.0 M1/2 M2/2 F1i@10:00:04.0 E1000002");
    EXPECT_EQ(rig.run(Player::cmdStepForward), "B1000005 O3 E1000005");
    EXPECT_EQ(rig.run(Player::cmdStepBackward), "B1000004 f0k@10:00:03.0x M1/2 M2/2 F0i@10:00:04.0 E1000004");
    EXPECT_EQ(rig.run(Player::cmdStepBackward), "B1000004 F1k@10:00:03.0 E1000004");
}

TEST_F(TwoCameras, ForwardPlayDeliversEveryFrameWithItsVerdictAndHoldsAtTheEnd) {
    PlayerRig rig(img.group());
    rig.run(Player::cmdFirst);
    EXPECT_EQ(rig.run(Player::cmdPlay),
              "B1 P1 F1k@10:00:00.0 f0k@10:00:00.0 M1/2 M2/2 F0i@10:00:01.0 F1i@10:00:01.0 F0i@10:00:02.0+ "
              "F1i@10:00:02.0 F0k@10:00:03.0x F1k@10:00:03.0 F0i@10:00:04.0 F1i@10:00:04.0 O2 P0 E1");
    // At the last frame there is nothing to play: the last frame stays, already shown, and is not sent again.
    EXPECT_EQ(rig.run(Player::cmdPlay), "B1 O3 P0 E1");
}

// Play with nothing to play moves to the last (or first) frame: it is delivered when another frame is on
// screen, or none (the Player opens at the last frame without showing it).
TEST_F(TwoCameras, NothingToPlayShowsTheEndFrameUnlessItIsShown) {
    PlayerRig rig(img.group());
    EXPECT_EQ(rig.run(Player::cmdPlay), "B1 f1k@10:00:03.0 M1/2 M2/2 F1i@10:00:04.0 O3 P0 E1");
    EXPECT_EQ(rig.run(Player::cmdPlay), "B1 O3 P0 E1");
    EXPECT_EQ(rig.run(Player::cmdFirst), "B1000001 F0k@10:00:00.0 E1000001");
    EXPECT_EQ(rig.run(-1), "B-1 O0 P0 E-1");
}

// A bank of one frame: first shows it, play finds nothing after it and leaves it on screen, once.
TEST(PlayerOneFrame, TheOnlyFrameIsDeliveredOnce) {
    PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE, {key(0, at(0), 1)});
    PlayerRig rig(img.group());
    ASSERT_TRUE(rig.initialised);
    EXPECT_EQ(rig.run(Player::cmdFirst), "B1000001 F0k@10:00:00.0 E1000001");
    EXPECT_EQ(rig.run(Player::cmdPlayWithSound), "B2 O3 P0 E2");
    EXPECT_EQ(rig.run(-2), "B-2 O0 P0 E-2");
    EXPECT_EQ(rig.run(Player::cmdLast), "B1000002 F0k@10:00:00.0 E1000002");
}

TEST_F(TwoCameras, BackwardPlayRebuildsEveryInterFrame) {
    PlayerRig rig(img.group());
    rig.run(Player::cmdLast);
    EXPECT_EQ(
        rig.run(-1, Spot(), 0, true, "FPOE"),
        "P-1 f0k@10:00:03.0x F0i@10:00:04.0 F1k@10:00:03.0 F0k@10:00:03.0x f1k@10:00:00.0 f1i@10:00:01.0 "
        "F1i@10:00:02.0 f0k@10:00:00.0 f0i@10:00:01.0 F0i@10:00:02.0+ f1k@10:00:00.0 F1i@10:00:01.0 "
        "f0k@10:00:00.0 F0i@10:00:01.0 F1k@10:00:00.0 F0k@10:00:00.0 O1 P0 E-1");
}

} // namespace
} // namespace Vorel::playtest

namespace Vorel::playtest {
namespace {

TEST(PlayerAudio, SoundGoesOutOnlyWithSoundPlayAndOneChosenCamera) {
    PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE,
                  {key(0, at(0), 1), key(1, at(0), 2), audio(0, at(1), 0), audio(1, at(1), 1),
                   inter(0, at(2), 1), audio(0, at(2), 0), audio(1, at(2), 1)});
    struct Case {
        int cmd;
        std::uint32_t mask;
        const char* expect;
    };
    const Case cases[] = {
        {Player::cmdPlay, 0x3, "F1k@10:00:00.0 f0k@10:00:00.0 F0i@10:00:02.0"},
        {Player::cmdPlayWithSound, 0x3, "F1k@10:00:00.0 f0k@10:00:00.0 F0i@10:00:02.0"},
        {Player::cmdPlay, 0x2, ""},
        {Player::cmdPlayWithSound, 0x2, "F1a@10:00:01.0 F1a@10:00:02.0"},
        {Player::cmdPlayWithSound, 0x1, "F0a@10:00:01.0 f0k@10:00:00.0 F0i@10:00:02.0 F0a@10:00:02.0"},
    };
    for (const Case& c : cases) {
        PlayerRig rig(img.group());
        rig.player.setChannels(c.mask, -1);
        rig.run(Player::cmdFirst);
        EXPECT_EQ(rig.run(c.cmd, Spot(), 0, true, "F"), c.expect) << c.cmd << " mask " << c.mask;
    }
}

// A damaged frame keeps the rest of its group off the screen until a key frame of another group; the
// status bit goes on once and off once. The damaged group may carry key id 0.
TEST(PlayerDamage, ADamagedGroupIsRefusedUntilTheNextKeyFrame) {
    struct Case {
        const char* name;
        uint32_t keyId;
        Shot::Damage damage;
        // A damaged record shows only once its data is read: the rebuild towards it stops there.
        const char* gotoExpect;
    };
    const Case cases[] = {{"data", 1, Shot::badData, "f0k@10:00:00.0 f0i@10:00:01.0 F0k@10:00:04.0"},
                          {"index", 1, Shot::badIndex, "F0k@10:00:04.0"},
                          {"key id 0", 0, Shot::badData, "f0k@10:00:00.0 f0i@10:00:01.0 F0k@10:00:04.0"}};
    for (const Case& c : cases) {
        PlaybackImage img;
        img.addFrames(0, BankType::TIME_LAPSE,
                      {key(0, at(0), c.keyId), inter(0, at(1), c.keyId),
                       damaged(inter(0, at(2), c.keyId), c.damage), inter(0, at(3), c.keyId),
                       key(0, at(4), 7), inter(0, at(5), 7)});
        PlayerRig rig(img.group());
        rig.run(Player::cmdFirst);
        EXPECT_EQ(rig.run(Player::cmdPlay, Spot(), 0, true, "FSO"),
                  "f0k@10:00:00.0 F0i@10:00:01.0 S2 S0 F0k@10:00:04.0 F0i@10:00:05.0 O2")
            << c.name;
        // A step onto the refused frames shows none of them.
        rig.run(Player::cmdFirst);
        EXPECT_EQ(rig.run(Player::cmdGoto, at(2), 1, true, "F"), c.gotoExpect) << c.name;
    }
}

TEST(PlayerDamage, ChannelsBeyondTheCameraRangeNeverReachTheTables) {
    // The rollback point names camera 255: nothing is looked up, the rollback reports only its frame.
    PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE, {key(0, at(0), 1), inter(0, at(1), 1), inter(0, at(2), 1)});
    PlayerRig rig(img.group());
    rig.run(Player::cmdFirst);
    rig.listener.setRollbackPoint(255, at(1));
    rig.setHook([&](const PlayerCall& c) {
        if (c.kind == PlayerCall::FrameOut && c.isTarget)
            rig.player.pause(true);
    });
    EXPECT_EQ(rig.run(Player::cmdPlay), "B1 P1 f0k@10:00:00.0 M1/1 F0i@10:00:01.0 B3000001 R E3000001 P0 E1");
}

class GotoTable : public ::testing::Test {
protected:
    GotoTable() {
        img.addFrames(0, BankType::TIME_LAPSE,
                      {key(0, at(0), 1), inter(0, at(1), 1), inter(0, at(1, 5), 1), key(0, at(62), 2),
                       inter(0, at(63), 2), key(0, at(3605), 3)});
    }
    PlaybackImage img;
};

TEST_F(GotoTable, EveryPrecisionFindsItsFrameOrReportsNotFound) {
    struct Case {
        Spot spot;
        int precision;
        bool forward;
        const char* expect;
    };
    const Case cases[] = {
        {at(1), 0, true, "F0k@10:01:02.0"},
        {at(61), 0, false, "F0k@10:00:00.0"},
        {at(3606), 0, true, "N0@11:00:06.0"},
        {at(2), 1, true, "F0k@10:01:02.0"},
        {at(61), 1, false, "f0k@10:00:00.0 f0i@10:00:01.0 F0i@10:00:01.5"},
        {at(59), 3, true, "N3@10:00:59.0"},
        {at(60), 3, true, "F0k@10:01:02.0"},
        {at(130), 5, true, "N5@10:02:10.0"},
        {at(70), 5, true, "F0k@10:01:02.0"},
        {at(2232), 4, true, "F0k@10:00:00.0"},
        {at(4800), 4, true, "F0k@11:00:05.0"},
        {at(63), 6, true, "f0k@10:01:02.0 F0i@10:01:03.0"},
        {at(1, 5), 7, true, "f0k@10:00:00.0 f0i@10:00:01.0 F0i@10:00:01.5"},
        {at(1, 3), 7, true, "N7@10:00:01.3"},
        {at(1, 3), 8, true, "f0k@10:00:00.0 F0i@10:00:01.0"},
        {at(50), 8, true, "N6@10:00:50.0"},
        {at(1), 9, true, ""},
        {at(1), -1, true, ""},
    };
    PlayerRig rig(img.group());
    for (const Case& c : cases) {
        const std::string trace = rig.gotoSpot(c.spot, c.precision, c.forward);
        EXPECT_EQ(rig.listener.trace("FN"), c.expect)
            << "precision " << c.precision << " to " << spotText(c.spot);
        EXPECT_EQ(trace.substr(0, 9), "B1000003 ") << trace;
    }
}

// The tick filter compares ticks with the last key frame taken on the camera (0 before the first), also
// across seconds: a key frame with tick 0 is refused while nothing was taken.
TEST(PlayerKeyPlay, KeyFramePlayKeepsItsIntervalAndEndsOnTheEdgeFrame) {
    PlaybackImage ticks;
    ticks.addFrames(0, BankType::TIME_LAPSE,
                    {key(0, at(0, 10), 1), key(0, at(1), 2), key(0, at(1, 20), 3), key(0, at(2, 150), 4),
                     key(0, at(3, 300), 5), inter(0, at(3, 301), 5)});
    struct Case {
        int from;
        int cmd;
        const char* expect;
    };
    const Case cases[] = {
        {Player::cmdFirst, 3,
         "P3 F0k@10:00:01.20 F0k@10:00:02.150 F0k@10:00:03.300 O2 f0k@10:00:03.300 M1/1 F0i@10:00:03.301 P0"},
        {Player::cmdFirst, 5,
         "P5 F0k@10:00:02.150 F0k@10:00:03.300 O2 f0k@10:00:03.300 M1/1 F0i@10:00:03.301 P0"},
        {Player::cmdLast, -5, "P-5 F0k@10:00:03.300 F0k@10:00:02.150 F0k@10:00:01.20 O1 F0k@10:00:00.10 P0"},
    };
    for (const Case& c : cases) {
        PlayerRig rig(ticks.group());
        rig.run(c.from);
        EXPECT_EQ(rig.run(c.cmd, Spot(), 0, true, "FPOM"), c.expect) << c.cmd;
    }
}

TEST_F(TwoCameras, ChannelChangesDuringPlay) {
    PlayerRig rig(img.group());
    rig.run(Player::cmdFirst);
    rig.listener.setRollbackPoint(1, at(1));
    // Removing the last camera: status 0x1, a rollback, and play ends.
    int frames = 0;
    rig.setHook([&](const PlayerCall& c) {
        if (c.kind == PlayerCall::FrameOut && c.isTarget && ++frames == 3)
            rig.player.setChannels(0, -1);
    });
    EXPECT_EQ(
        rig.run(Player::cmdPlay, Spot(), 0, true, "FSBRPE"),
        "B1 P1 F1k@10:00:00.0 f0k@10:00:00.0 F0i@10:00:01.0 F1i@10:00:01.0 S1 B3000001 R E3000001 P0 E1");
    EXPECT_EQ(rig.player.status(), Player::statusNoChannel);
    EXPECT_EQ(rig.run(Player::cmdPlay), "B1 E1");

    // Adding a camera: its first frame is rebuilt from its key frame.
    rig.player.setChannels(0x1, -1);
    rig.run(Player::cmdFirst);
    frames = 0;
    rig.setHook([&](const PlayerCall& c) {
        if (c.kind == PlayerCall::FrameOut && c.isTarget && ++frames == 1)
            rig.player.setChannels(0x3, -1);
    });
    EXPECT_EQ(rig.run(Player::cmdPlay, Spot(), 0, true, "FSR"),
              "f0k@10:00:00.0 F0i@10:00:01.0 R f1k@10:00:00.0 F1i@10:00:01.0 f0k@10:00:00.0 f0i@10:00:01.0 "
              "F0i@10:00:02.0+ F1i@10:00:02.0 F0k@10:00:03.0x F1k@10:00:03.0 F0i@10:00:04.0 F1i@10:00:04.0");
}

TEST_F(TwoCameras, PauseAndANewCommandEndPlayWithTheirRollback) {
    PlayerRig rig(img.group());
    rig.run(Player::cmdFirst);
    rig.listener.setRollbackPoint(0, at(1));
    rig.setHook([&](const PlayerCall& c) {
        if (c.kind == PlayerCall::FrameOut && c.isTarget && c.spot == at(2))
            rig.player.pause(true);
    });
    EXPECT_EQ(rig.run(Player::cmdPlay, Spot(), 0, true, "BERPF"),
              "B1 P1 F1k@10:00:00.0 f0k@10:00:00.0 F0i@10:00:01.0 F1i@10:00:01.0 F0i@10:00:02.0+ B3000001 R "
              "E3000001 P0 E1");
    // The rollback put the tracker on camera 0 at 10:00:01: a step forward shows camera 1 there.
    EXPECT_EQ(rig.run(Player::cmdStepForward, Spot(), 0, true, "F"), "f1k@10:00:00.0 F1i@10:00:01.0");

    // Without rollback, and a play command posted during play: the first play hands over to the second.
    rig.setHook([&](const PlayerCall& c) {
        if (c.kind == PlayerCall::FrameOut && c.isTarget && c.spot == at(3))
            rig.player.play(PlayCommand::playBackward);
    });
    rig.run(Player::cmdFirst);
    const std::string t = rig.run(Player::cmdPlay, Spot(), 0, true, "BEP");
    EXPECT_EQ(t, "B1 P1 B3000001 E3000001 E1 B-1 P-1 P0 E-1");
}

TEST_F(TwoCameras, NotifyEndOfPlayWhileIdleReportsStoppedOnTheCaller) {
    PlayerRig rig(img.group());
    // The report comes without the Player's lock held: the listener may call back into it.
    rig.listener.setHook([&](const PlayerCall&) {
        rig.player.setScope(TimeRange(at(1), at(2)));
        rig.player.setChannels(0x1, -1);
    });
    rig.listener.clear();
    rig.player.notifyEndOfPlay();
    EXPECT_EQ(rig.player.scope(), TimeRange(at(1), at(2)));
    const auto calls = rig.listener.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(RecordingListener::token(calls[0]), "P0");
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
}

TEST_F(TwoCameras, CommandsAreDroppedAsDuplicatesOrStepsDuringPlay) {
    PlayerRig rig(img.group());
    rig.listener.setHook([&](const PlayerCall& c) {
        if (c.kind == PlayerCall::State && c.value == Player::cmdPlay) {
            rig.player.play(PlayCommand::play);                            // running already
            rig.player.command(PlayCommand::stepForward, Spot(), 0, true); // a step during play
            EXPECT_EQ(rig.player.pendingCommand(), 0);
            rig.player.command(PlayCommand::gotoSpot, at(3), 6, true); // a go-to always goes through
            EXPECT_EQ(rig.player.pendingCommand(), Player::cmdGoto);
            rig.player.command(PlayCommand::gotoSpot, at(0), 6, true); // the newest go-to wins
        }
    });
    rig.run(Player::cmdFirst);
    EXPECT_EQ(rig.run(Player::cmdPlay, Spot(), 0, true, "BEF"), "B1 E1 B1000003 F0k@10:00:00.0 E1000003");
}

TEST_F(TwoCameras, TheScopeLimitsFirstLastAndPlay) {
    PlayerRig rig(img.group());
    rig.player.setScope(TimeRange(at(1), at(3)));
    EXPECT_EQ(rig.run(Player::cmdFirst, Spot(), 0, true, "FO"), "f0k@10:00:00.0 F0i@10:00:01.0");
    EXPECT_EQ(rig.run(Player::cmdLast, Spot(), 0, true, "FO"), "F1k@10:00:03.0");
    rig.run(Player::cmdFirst);
    EXPECT_EQ(rig.run(Player::cmdPlay, Spot(), 0, true, "FO"),
              "f1k@10:00:00.0 F1i@10:00:01.0 f0k@10:00:00.0 f0i@10:00:01.0 F0i@10:00:02.0+ F1i@10:00:02.0 "
              "F0k@10:00:03.0x F1k@10:00:03.0 O2");
}

TEST_F(TwoCameras, ExceptionsBecomeErrorsAndTheTrackersReload) {
    struct Case {
        int code;
        const char* expect;
    };
    const Case cases[] = {{0, "X1:Player::searchFunc() P0 E1 B1000007"},
                          {5, "X2:Player::searchFunc() P0 E1 B1000007"}};
    for (const Case& c : cases) {
        PlayerRig rig(img.group());
        rig.run(Player::cmdFirst);
        bool thrown = false;
        rig.listener.setHook([&](const PlayerCall& call) {
            if (call.kind == PlayerCall::FrameOut && !thrown) {
                thrown = true;
                throw Exception("disk", c.code);
            }
        });
        const std::string t = rig.run(Player::cmdPlay, Spot(), 0, true, "XPEB");
        EXPECT_EQ(t.substr(t.find('X')), std::string(c.expect) + " E1000007") << c.code;
        EXPECT_TRUE(rig.player.isInitialised());
    }
}

} // namespace
} // namespace Vorel::playtest

namespace Vorel::playtest {
namespace {

class WithRecords : public TwoCameras {
protected:
    WithRecords() {
        img.addTexts(
            0, {{at(0), 1, "t0"}, {at(1), 1, "t1"}, {at(2), 2, "t2"}, {at(3, 5), 1, "t3"}, {at(4), 4, "t4"}});
        img.addEvents(0, {{at(1), "e1"}, {at(4), "e4"}});
    }
};

TEST_F(WithRecords, PlayFeedsTheRecordsAfterTheFramesTheyBelongTo) {
    PlayerRig rig(img.group());
    rig.run(Player::cmdFirst);
    EXPECT_EQ(
        rig.run(Player::cmdPlay, Spot(), 0, true, "FTL"),
        "F1k@10:00:00.0 T1@10:00:00.0:t0 f0k@10:00:00.0 F0i@10:00:01.0 T1@10:00:01.0:t1 L@10:00:01.0:e1 "
        "F1i@10:00:01.0 "
        "F0i@10:00:02.0+ T2@10:00:02.0:t2 F1i@10:00:02.0 F0k@10:00:03.0x F1k@10:00:03.0 F0i@10:00:04.0 "
        "T1@10:00:03.5:t3 T4@10:00:04.0:t4 L@10:00:04.0:e4 F1i@10:00:04.0");
    // Without the play option nothing is fed.
    rig.player.setTextInOptions(Player::feedOnGoto | Player::feedOnStep);
    rig.player.setEventLogOptions(0);
    rig.run(Player::cmdFirst);
    EXPECT_EQ(rig.run(Player::cmdPlay, Spot(), 0, true, "TL"), "");
}

TEST_F(WithRecords, GotoByTextInSendsTheRecordsOfTheShownSecond) {
    PlayerRig rig(img.group());
    // From the first record of a played camera after 10:00:01: t2 at 10:00:02.
    EXPECT_EQ(rig.gotoSpot(at(1), 2, true, "FTN"),
              "f0k@10:00:00.0 f0i@10:00:01.0 F0i@10:00:02.0+ T2@10:00:02.0:t2");
    // The precision stays in force for first.
    EXPECT_EQ(rig.run(Player::cmdFirst, Spot(), 0, true, "FTN"), "F0k@10:00:00.0 T1@10:00:00.0:t0");
    // No record of a played camera follows: nothing to go to.
    EXPECT_EQ(rig.gotoSpot(at(4, 1), 2, true, "FTN"), "N2@10:00:04.1");
    rig.player.setChannels(0x2, -1);
    EXPECT_EQ(rig.gotoSpot(at(2), 2, true, "FTN"), "N2@10:00:02.0");
    rig.player.setChannels(0x3, -1);
    // After another precision first sends none.
    rig.gotoSpot(at(2), 6);
    EXPECT_EQ(rig.run(Player::cmdFirst, Spot(), 0, true, "FTN"), "F0k@10:00:00.0");
}

TEST_F(WithRecords, GotoWithTheEventWindowSendsTheEventsOfTheShownSecond) {
    PlayerRig rig(img.group());
    EXPECT_EQ(rig.gotoSpot(at(4), 3, true, "FL"), "f0k@10:00:03.0x F0i@10:00:04.0 L@10:00:04.0:e4");
    EXPECT_EQ(rig.gotoSpot(at(4), 6, true, "FL"), "f0k@10:00:03.0x F0i@10:00:04.0");
}

TEST_F(WithRecords, StepsSendTheRecordsOfTheirSecond) {
    PlayerRig rig(img.group());
    rig.gotoSpot(at(1), 6);
    EXPECT_EQ(rig.run(Player::cmdStepForward, Spot(), 0, true, "FTL"),
              "f1k@10:00:00.0 F1i@10:00:01.0 T1@10:00:01.0:t1 L@10:00:01.0:e1");
    EXPECT_EQ(rig.run(Player::cmdStepForward, Spot(), 0, true, "FTL"),
              "f0k@10:00:00.0 f0i@10:00:01.0 F0i@10:00:02.0+ T2@10:00:02.0:t2");
}

TEST_F(WithRecords, RefreshAndReloadShowTheLastShownFrameAgain) {
    PlayerRig rig(img.group());
    rig.gotoSpot(at(2), 6);
    EXPECT_EQ(rig.run(Player::cmdRefresh, Spot(), 0, true, "F"),
              "f0k@10:00:00.0 f0i@10:00:01.0 F0i@10:00:02.0+");
    EXPECT_EQ(rig.run(Player::cmdReload, Spot(), 0, true, "F"),
              "f0k@10:00:00.0 f0i@10:00:01.0 F0i@10:00:02.0+");
    // The shown camera left the play mask: reload seeks the spot among the played cameras.
    rig.player.setChannels(0x2, -1);
    EXPECT_EQ(rig.run(Player::cmdReload, Spot(), 0, true, "F"),
              "f1k@10:00:00.0 f1i@10:00:01.0 F1i@10:00:02.0");
}

} // namespace
} // namespace Vorel::playtest

namespace Vorel::playtest {
namespace {

// Two frames of one camera share a spot: the rebuild stops at the first, and backward play goes on
// before it instead of meeting it again.
TEST(PlayerBackward, FramesSharingASpotAreShownOnceWalkingBack) {
    PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE,
                  {key(0, at(1), 1), inter(0, at(2), 1), inter(0, at(2), 1), key(0, at(3), 2)});
    PlayerRig rig(img.group());
    EXPECT_EQ(rig.run(Player::cmdLast, Spot(), 0, true, "F"), "F0k@10:00:03.0");
    EXPECT_EQ(rig.run(-1, Spot(), 0, true, "FO"), "f0k@10:00:01.0 F0i@10:00:02.0 F0k@10:00:01.0 O1");
}

} // namespace
} // namespace Vorel::playtest

namespace Vorel::playtest {
namespace {

// Inter frames whose key frame is not in the recording: nothing can be shown.
TEST(PlayerNoKey, FirstAndLastWithoutAnyKeyFrameReportTheEdges) {
    PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE, {inter(0, at(0), 1), inter(0, at(1), 1), key(1, at(1), 5)});
    PlayerRig rig(img.group());
    rig.player.setChannels(0x1, -1);
    EXPECT_EQ(rig.run(Player::cmdFirst), "B1000001 O0 E1000001");
    EXPECT_EQ(rig.run(Player::cmdLast), "B1000002 O3 E1000002");
    EXPECT_EQ(rig.gotoSpot(at(0), 1), "B1000003 N1@10:00:00.0 E1000003");
}

} // namespace
} // namespace Vorel::playtest
