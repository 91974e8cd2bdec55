// The Player's commands on small recordings written with our writers, run one at a time on the test
// thread: first, last, steps, go-to at every precision (windows checked against python's calendar), play
// forwards, backwards and by key frames with the exact frames delivered, fingerprint verdicts against a
// raw-byte reader, damaged groups, refresh, reload, rollback, and the text-in and event-log records fed with
// the frames. Expected lists are worked out by hand from the recordings below.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/Exception.h"
#include "playback/Player.h"
#include "storage/records/BankType.h"
#include "support/Oracle.h"
#include "support/PlayerRig.h"
#include "support/RecordingListener.h"
#include "testkit/playback/PlaybackImage.h"

using namespace Vorel;
using namespace Vorel::playtest;
using namespace Vorel::testkit;

namespace {

constexpr int kFirst = Player::cmdFirst;
constexpr int kLast = Player::cmdLast;
constexpr int kBack = Player::cmdStepBackward;
constexpr int kFwd = Player::cmdStepForward;

// Two cameras in one time-lapse bank. Camera 0: key 1 at 0 s, inters at 1, 2 s, key 2 at 3 s, inter at
// 4 s. Camera 1 (tick 1): key 11 at 0 s, inters at 1..3 s, key 12 at 4 s. Merge order:
//   0k@0 1k@0.1 0i@1 1i@1.1 0i@2 1i@2.1 0k@3 1i@3.1 0i@4 1k@4.1
void twoCameras(PlaybackImage& img) {
    img.addFrames(0, BankType::TIME_LAPSE,
                  {key(0, at(0), 1), key(1, at(0, 1), 11), inter(0, at(1), 1), inter(1, at(1, 1), 11),
                   inter(0, at(2), 1), inter(1, at(2, 1), 11), key(0, at(3), 2), inter(1, at(3, 1), 11),
                   inter(0, at(4), 2), key(1, at(4, 1), 12)});
}

struct Step {
    int cmd;
    std::string trace;
};

void runSteps(PlayerRig& rig, const std::vector<Step>& steps) {
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(rig.run(steps[i].cmd), steps[i].trace) << "step " << i << ", command " << steps[i].cmd;
}

} // namespace

TEST(PlayerCommands, FirstLastAndStepsRebuildInterFramesFromTheirKeyFrame) {
    PlaybackImage img;
    twoCameras(img);
    PlayerRig rig(img.group());
    ASSERT_TRUE(rig.initialised);
    runSteps(rig, {
                      {kFirst, "B1000001 F0k@10:00:00.0 E1000001"},
                      {kBack, "B1000004 O0 E1000004"},
                      {kFwd, "B1000005 F1k@10:00:00.1 E1000005"},
                      // The key frame and every frame walked after it, then the target.
                      {kFwd, "B1000005 f0k@10:00:00.0 M1/2 M2/2 F0i@10:00:01.0 E1000005"},
                      {kFwd, "B1000005 f1k@10:00:00.1 M1/2 M2/2 F1i@10:00:01.1 E1000005"},
                      // Camera 0's cell already shows its frame at 1 s: the step passes over it.
                      {kBack, "B1000004 F1k@10:00:00.1 E1000004"},
                      {kBack, "B1000004 F0k@10:00:00.0 E1000004"},
                      {kLast, "B1000002 F1k@10:00:04.1 E1000002"},
                      {kFwd, "B1000005 O3 E1000005"},
                      {kBack, "B1000004 f0k@10:00:03.0 M1/2 M2/2 F0i@10:00:04.0 E1000004"},
                      // Camera 1's inter frame at 3 s: its key frame lies six video frames back.
                      {kBack, "B1000004 f1k@10:00:00.1 M1/6 M2/6 f1i@10:00:01.1 M3/6 M4/6 f1i@10:00:02.1 "
                              "M5/6 M6/6 F1i@10:00:03.1 E1000004"},
                      {kBack, "B1000004 F0k@10:00:03.0 E1000004"},
                  });
}

// Frame steps over several cameras: every step changes the picture of some cell, however the steps
// turn. The cells are followed through the targets each step delivers ("F<camera><kind>@<time>").
// Three cameras, each a key frame at 0 s and inter frames at 1..3 s; camera c at tick c.
void threeCameras(PlaybackImage& img) {
    std::vector<Shot> shots;
    for (uint32_t second = 0; second < 4; ++second)
        for (uint8_t camera = 0; camera < 3; ++camera)
            shots.push_back(second == 0 ? key(camera, at(0, camera), 1 + camera)
                                        : inter(camera, at(second, camera), 1 + camera));
    img.addFrames(0, BankType::TIME_LAPSE, shots);
}

// The cameras and times of the targets a trace delivered ("F<camera><kind>@<time>").
std::vector<std::pair<char, std::string>> targetsOf(const std::string& trace) {
    std::vector<std::pair<char, std::string>> targets;
    std::istringstream words(trace);
    for (std::string w; words >> w;)
        if (w.size() > 4 && w[0] == 'F')
            targets.emplace_back(w[1], w.substr(w.find('@') + 1, w.find('+') - w.find('@') - 1));
    return targets;
}

// Runs the presses in turn from cells (camera -> the time its cell shows): each delivers one target, a
// picture its camera's cell did not show, unless it met the end of the data in its direction.
void expectEveryPressChangesACell(PlayerRig& rig, const std::vector<int>& presses,
                                  std::map<char, std::string>& cells) {
    for (std::size_t i = 0; i < presses.size(); ++i) {
        const std::string trace = rig.run(presses[i]);
        const auto targets = targetsOf(trace);
        if (trace.find(" O") != std::string::npos)
            continue; // the end of the data in that direction
        ASSERT_EQ(targets.size(), 1u) << "press " << i << ": " << trace;
        const auto& [camera, time] = targets.front();
        EXPECT_NE(cells[camera], time) << "press " << i << " showed what the cell showed: " << trace;
        cells[camera] = time;
    }
}

TEST(PlayerCommands, EveryStepChangesTheShownPictureOfSomeCell) {
    PlaybackImage img;
    threeCameras(img);
    const struct {
        const char* name;
        std::vector<int> presses;
    } cases[] = {
        {"right five times, then left to the start",
         {kFwd, kFwd, kFwd, kFwd, kFwd, kBack, kBack, kBack, kBack}},
        {"right to the end, then left",
         {kFwd, kFwd, kFwd, kFwd, kFwd, kFwd, kFwd, kFwd, kFwd, kFwd, kFwd, kBack, kBack, kBack}},
        {"turning at every press", {kFwd, kFwd, kFwd, kBack, kFwd, kBack, kBack, kFwd}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRig rig(img.group());
        ASSERT_TRUE(rig.initialised);
        std::map<char, std::string> cells; // camera -> the time its cell shows
        for (const auto& [camera, time] : targetsOf(rig.run(kFirst)))
            cells[camera] = time;
        ASSERT_NO_FATAL_FAILURE(expectEveryPressChangesACell(rig, c.presses, cells));
    }
}

// Paused with its rollback to the frame on screen, play leaves every camera's cell with its last played
// picture: the first step back already changes one.
TEST(PlayerCommands, AStepAfterAPauseChangesAPictureAtOnce) {
    PlaybackImage img;
    threeCameras(img);
    PlayerRig rig(img.group());
    ASSERT_TRUE(rig.initialised);
    rig.run(kFirst);
    // The display showed every frame up to camera 2's at 2 s when the pause came.
    rig.listener.setRollbackPoint(2, at(2, 2));
    rig.setHook([&](const PlayerCall& c) {
        if (c.kind == PlayerCall::FrameOut && c.isTarget && c.spot == at(2, 2))
            rig.player.pause(true);
    });
    std::map<char, std::string> cells;
    for (const auto& [camera, time] : targetsOf(rig.run(Player::cmdPlay)))
        cells[camera] = time;
    rig.setHook(nullptr);
    ASSERT_EQ(cells.size(), 3u);
    for (int press = 0; press < 4; ++press) {
        const std::string trace = rig.run(kBack);
        const auto targets = targetsOf(trace);
        ASSERT_EQ(targets.size(), 1u) << "press " << press << ": " << trace;
        EXPECT_NE(cells[targets[0].first], targets[0].second)
            << "press " << press << " showed what the cell showed: " << trace;
        cells[targets[0].first] = targets[0].second;
    }
}

TEST(PlayerCommands, StepsAndFirstKeepToThePlayedChannels) {
    PlaybackImage img;
    twoCameras(img);
    PlayerRig rig(img.group());
    ASSERT_TRUE(rig.initialised);
    ASSERT_TRUE(rig.player.setChannels(0x2u, -1));
    EXPECT_EQ(rig.player.singleChannel(), 1);
    runSteps(rig, {
                      {kFirst, "B1000001 F1k@10:00:00.1 E1000001"},
                      {kFwd, "B1000005 f1k@10:00:00.1 M1/2 M2/2 F1i@10:00:01.1 E1000005"},
                      {kLast, "B1000002 F1k@10:00:04.1 E1000002"},
                      {kBack, "B1000004 f1k@10:00:00.1 M1/6 M2/6 f1i@10:00:01.1 M3/6 M4/6 f1i@10:00:02.1 "
                              "M5/6 M6/6 F1i@10:00:03.1 E1000004"},
                  });
    // No channel: the command reports the status and shows nothing.
    ASSERT_TRUE(rig.player.setChannels(0u, -1));
    EXPECT_EQ(rig.player.singleChannel(), -2);
    EXPECT_EQ(rig.run(kFirst), "B1000001 S1 E1000001");
    EXPECT_FALSE(rig.player.setChannels(0u, 3)) << "the same mask changes nothing";
    EXPECT_EQ(rig.player.singleChannel(), -2);
    ASSERT_TRUE(rig.player.setChannels(0x1u, -1));
    EXPECT_EQ(rig.run(kFirst), "B1000001 S0 F0k@10:00:00.0 E1000001");
}

TEST(PlayerCommands, GotoAtEachPrecision) {
    PlaybackImage img;
    twoCameras(img);
    PlayerRig rig(img.group());
    ASSERT_TRUE(rig.initialised);
    struct Case {
        Spot spot;
        int precision;
        bool forward;
        std::string trace;
    };
    const std::vector<Case> cases = {
        // 0: the nearest key frame at or beyond the spot in the direction.
        {at(1), 0, true, "F0k@10:00:03.0"},
        {at(2), 0, false, "F1k@10:00:00.1"},
        {at(4, 2), 0, true, "N0@10:00:04.2"},
        // 1: the nearest video frame, rebuilt.
        {at(1, 1), 1, true, "f1k@10:00:00.1 M1/2 M2/2 F1i@10:00:01.1"},
        {at(0, 5), 1, false, "F1k@10:00:00.1"},
        // 3: [2 s, 5 s) from 10:00:02.7; 4: the hour; 5: the minute; 6: the second.
        {at(2, 7), 3, true, "f0k@10:00:00.0 M1/4 M2/4 f0i@10:00:01.0 M3/4 M4/4 F0i@10:00:02.0"},
        {at(3), 4, true, "F0k@10:00:00.0"},
        {at(65), 5, true, "N5@10:01:05.0"},
        {at(3, 9), 6, true, "F0k@10:00:03.0"},
        {at(5), 6, true, "N6@10:00:05.0"},
        // 7: exactly that spot; 8: exactly, else the second.
        {at(2, 1), 7, true, "f1k@10:00:00.1 M1/4 M2/4 f1i@10:00:01.1 M3/4 M4/4 F1i@10:00:02.1"},
        {at(2, 5), 7, true, "N7@10:00:02.5"},
        {at(3, 5), 8, true, "F0k@10:00:03.0"},
        {at(6, 5), 8, true, "N6@10:00:06.5"},
        // Beyond the table: nothing but begin and end.
        {at(3), 9, true, ""},
        {at(3), -1, true, ""},
    };
    for (const Case& c : cases) {
        const std::string want = "B1000003 " + (c.trace.empty() ? std::string() : c.trace + " ") + "E1000003";
        EXPECT_EQ(rig.gotoSpot(c.spot, c.precision, c.forward), want)
            << spotText(c.spot) << " precision " << c.precision << (c.forward ? " forward" : " backward");
    }
}

TEST(PlayerCommands, GotoWindowsAcrossHourDayMonthAndYearEnds) {
    // Each case: the go-to time and precision; python's calendar gives [from, to). A key frame one second
    // before from, one at the last second inside and one at to: the go-to shows the inside one, and
    // without it reports not found (so both ends of the window are exact).
    struct Case {
        int y, mo, d, h, mi, s, precision;
    };
    const std::vector<Case> cases = {
        {2012, 12, 31, 23, 37, 12, 4}, {2012, 12, 31, 23, 59, 30, 5}, {2012, 12, 31, 23, 59, 59, 6},
        {2012, 12, 31, 23, 59, 58, 3}, {2012, 2, 29, 23, 59, 58, 3},  {2013, 2, 28, 23, 10, 0, 4},
        {2012, 4, 30, 23, 59, 1, 5},   {2012, 6, 30, 12, 59, 59, 6},  {2012, 5, 8, 10, 59, 59, 3},
    };
    std::vector<std::string> args;
    for (const Case& c : cases) {
        std::ostringstream o;
        o << c.y << ' ' << c.mo << ' ' << c.d << ' ' << c.h << ' ' << c.mi << ' ' << c.s << ' '
          << c.precision;
        args.push_back(o.str());
    }
    std::istringstream windows(runOracle("goto_window_oracle.py", args));
    for (const Case& c : cases) {
        int f[6], t[6];
        ASSERT_TRUE(bool(windows >> f[0] >> f[1] >> f[2] >> f[3] >> f[4] >> f[5] >> t[0] >> t[1] >> t[2] >>
                         t[3] >> t[4] >> t[5]));
        const PackedTime from(f[0], f[1], f[2], f[3], f[4], f[5]);
        const PackedTime to(t[0], t[1], t[2], t[3], t[4], t[5]);
        const PackedTime target(c.y, c.mo, c.d, c.h, c.mi, c.s);
        ASSERT_TRUE(from.isValid() && to.isValid());
        const Spot before(1, from.minus(TimeSpan(0, 0, 0, 1)), 0);
        const Spot inside(1, to.minus(TimeSpan(0, 0, 0, 1)), 0);
        const Spot after(1, to, 0);
        const std::string label = std::to_string(c.y) + "-" + std::to_string(c.mo) + "-" +
                                  std::to_string(c.d) + " " + std::to_string(c.h) + ":" +
                                  std::to_string(c.mi) + ":" + std::to_string(c.s) + " p" +
                                  std::to_string(c.precision);
        for (bool withInside : {true, false}) {
            PlaybackImage img;
            std::vector<Shot> shots = {key(0, before, 1)};
            if (withInside)
                shots.push_back(key(0, inside, 2));
            shots.push_back(key(0, after, 3));
            img.addFrames(0, BankType::TIME_LAPSE, shots);
            PlayerRig rig(img.group());
            ASSERT_TRUE(rig.initialised) << label;
            const Spot spot(1, target, 0);
            const std::string want = withInside ? "F0k@" + spotText(inside)
                                                : "N" + std::to_string(c.precision) + "@" + spotText(spot);
            EXPECT_EQ(rig.gotoSpot(spot, c.precision, true, "FN"), want)
                << label << (withInside ? "" : " empty");
        }
    }
}

TEST(PlayerCommands, PlayForwardDeliversEveryFrameAfterTheShownOne) {
    PlaybackImage img;
    twoCameras(img);
    PlayerRig rig(img.group());
    ASSERT_TRUE(rig.initialised);
    rig.run(kFirst);
    // Every channel needs a key frame when play starts: camera 0's first inter frame is rebuilt.
    EXPECT_EQ(rig.run(Player::cmdPlay),
              "B1 P1 F1k@10:00:00.1 f0k@10:00:00.0 M1/2 M2/2 F0i@10:00:01.0 F1i@10:00:01.1 F0i@10:00:02.0 "
              "F1i@10:00:02.1 F0k@10:00:03.0 F1i@10:00:03.1 F0i@10:00:04.0 F1k@10:00:04.1 O2 P0 E1");
    // At the last frame there is nothing to play: the last frame stays on screen and is not sent again.
    EXPECT_EQ(rig.run(Player::cmdPlay), "B1 O3 P0 E1");
}

TEST(PlayerCommands, PlayBackwardRebuildsEveryInterFrame) {
    PlaybackImage img;
    twoCameras(img);
    PlayerRig rig(img.group());
    ASSERT_TRUE(rig.initialised);
    rig.run(kLast);
    EXPECT_EQ(rig.run(Player::cmdPlayBackward),
              "B-1 P-1 f0k@10:00:03.0 M1/2 M2/2 F0i@10:00:04.0 "
              "f1k@10:00:00.1 M1/6 M2/6 f1i@10:00:01.1 M3/6 M4/6 f1i@10:00:02.1 M5/6 M6/6 F1i@10:00:03.1 "
              "F0k@10:00:03.0 "
              "f1k@10:00:00.1 M1/4 M2/4 f1i@10:00:01.1 M3/4 M4/4 F1i@10:00:02.1 "
              "f0k@10:00:00.0 M1/4 M2/4 f0i@10:00:01.0 M3/4 M4/4 F0i@10:00:02.0 "
              "f1k@10:00:00.1 M1/2 M2/2 F1i@10:00:01.1 "
              "f0k@10:00:00.0 M1/2 M2/2 F0i@10:00:01.0 "
              "F1k@10:00:00.1 F0k@10:00:00.0 O1 P0 E-1");
    EXPECT_EQ(rig.run(Player::cmdPlayBackward), "B-1 O0 P0 E-1"); // the first frame, on screen already
}

TEST(PlayerCommands, SoundGoesOutOnlyWithSoundAndOneChannel) {
    PlaybackImage img;
    // Audio of camera 0 and of camera 1 between the pictures.
    img.addFrames(0, BankType::TIME_LAPSE,
                  {key(0, at(0), 1), key(1, at(0, 1), 5), audio(0, at(0, 2), 0), audio(1, at(0, 3), 1),
                   inter(0, at(1), 1), inter(1, at(1, 1), 5), audio(0, at(1, 2), 0), audio(1, at(1, 3), 1)});
    struct Case {
        int cmd;
        uint32_t mask;
        std::string frames;
    };
    const std::vector<Case> cases = {
        {Player::cmdPlay, 0x3, "F1k@10:00:00.1 f0k@10:00:00.0 F0i@10:00:01.0 F1i@10:00:01.1"},
        {Player::cmdPlayWithSound, 0x3, "F1k@10:00:00.1 f0k@10:00:00.0 F0i@10:00:01.0 F1i@10:00:01.1"},
        {Player::cmdPlay, 0x2, "f1k@10:00:00.1 F1i@10:00:01.1"},
        // One channel with sound: its audio (audio channel 1) goes out as target, the other camera's not.
        {Player::cmdPlayWithSound, 0x2, "F1a@10:00:00.3 f1k@10:00:00.1 F1i@10:00:01.1 F1a@10:00:01.3"},
    };
    for (const Case& c : cases) {
        PlayerRig rig(img.group());
        ASSERT_TRUE(rig.initialised);
        rig.player.setChannels(c.mask, -1);
        rig.run(kFirst); // camera 0's key frame, or camera 1's
        EXPECT_EQ(rig.run(c.cmd, Spot(), 0, true, "F"), c.frames)
            << "command " << c.cmd << " mask " << c.mask;
    }
}

TEST(PlayerCommands, KeyFramePlayBothWays) {
    PlaybackImage img;
    // Ticks chosen so that the per-camera tick filter (interval 0) lets some key frames through and not
    // others: 0k@2.3 repeats camera 0's last tick forwards, 0k@1.3 backwards.
    img.addFrames(0, BankType::TIME_LAPSE,
                  {key(0, at(0, 0), 1), key(1, at(0, 2), 7), inter(0, at(0, 5), 1), key(0, at(1, 3), 2),
                   inter(0, at(1, 6), 2), key(0, at(2, 3), 3), key(0, at(3, 0), 4)});
    PlayerRig rig(img.group());
    ASSERT_TRUE(rig.initialised);
    rig.run(kFirst);
    // At the end the last frame is shown again.
    EXPECT_EQ(rig.run(Player::cmdKeyPlay),
              "B3 P3 F1k@10:00:00.2 F0k@10:00:01.3 F0k@10:00:03.0 O2 F0k@10:00:03.0 P0 E3");
    EXPECT_EQ(rig.run(-Player::cmdKeyPlay),
              "B-3 P-3 F0k@10:00:02.3 F1k@10:00:00.2 F0k@10:00:00.0 O1 F0k@10:00:00.0 P0 E-3");
}

TEST(PlayerCommands, KeyFramePlayWithAnIntervalSkipsKeyFramesTooClose) {
    PlaybackImage img;
    // Ticks as a millisecond clock: with interval 120 (command 5) a key frame at most 120 ticks after the
    // last one shown is skipped; going backwards the same, mirrored.
    img.addFrames(0, BankType::TIME_LAPSE,
                  {key(0, at(0, 900), 1), key(0, at(1, 1000), 2), inter(0, at(1, 1050), 2),
                   key(0, at(1, 1100), 3), key(0, at(1, 1250), 4), key(0, at(1, 1300), 5),
                   key(0, at(1, 1500), 6)});
    PlayerRig rig(img.group());
    ASSERT_TRUE(rig.initialised);
    rig.run(kFirst);
    EXPECT_EQ(rig.run(5, Spot(), 0, true, "FO"),
              "F0k@10:00:01.1000 F0k@10:00:01.1250 F0k@10:00:01.1500 O2 F0k@10:00:01.1500");
    EXPECT_EQ(rig.run(-5, Spot(), 0, true, "FO"),
              "F0k@10:00:01.1300 F0k@10:00:01.1100 F0k@10:00:00.900 O1 F0k@10:00:00.900");
}

TEST(PlayerCommands, DamagedGroupsAreRefusedUntilTheNextKeyFrameOfTheirCamera) {
    PlaybackImage img;
    // Camera 0 (time-lapse bank): a spoiled data record in group 1; its key frame at 4 s repeats key id
    // 1, so the group stays refused until key id 2. Camera 1 (its pre-event bank): a spoiled index entry
    // in group 0 (key id 0, which must still mark the camera); key id 5 ends it.
    img.addFrames(0, BankType::TIME_LAPSE,
                  {key(0, at(0), 1), damaged(inter(0, at(1), 1), Shot::badData), inter(0, at(2), 1),
                   inter(0, at(3), 1), key(0, at(4), 1), inter(0, at(5), 1), key(0, at(6), 2),
                   inter(0, at(7), 2)});
    img.addFrames(0, BankType::PRE_EVENT + 1,
                  {key(1, at(0, 1), 0), damaged(inter(1, at(1, 1), 0), Shot::badIndex), inter(1, at(2, 1), 0),
                   key(1, at(3, 1), 5), inter(1, at(4, 1), 5)});
    PlayerRig rig(img.group());
    ASSERT_TRUE(rig.initialised);
    rig.run(kFirst);
    // The status reports damage once on and once off.
    EXPECT_EQ(rig.run(Player::cmdPlay),
              "B1 P1 F1k@10:00:00.1 S2 S0 F1k@10:00:03.1 F0k@10:00:04.0 F1i@10:00:04.1 "
              "F0k@10:00:06.0 F0i@10:00:07.0 O2 P0 E1");
}

TEST(PlayerCommands, AFrameWithASpoiledRecordIsNeverShown) {
    PlaybackImage img;
    img.addFrames(
        0, BankType::TIME_LAPSE,
        {key(0, at(0), 1), damaged(inter(0, at(1), 1), Shot::badData), inter(0, at(2), 1), key(0, at(3), 2)});
    PlayerRig rig(img.group());
    ASSERT_TRUE(rig.initialised);
    // Rebuilding 2 s runs into the spoiled frame: nothing is shown as target.
    EXPECT_EQ(rig.gotoSpot(at(1), 7, true, "FN"), "f0k@10:00:00.0 N7@10:00:01.0");
    // The camera stays marked: its next inter frame of that group is refused at once.
    EXPECT_EQ(rig.gotoSpot(at(2), 7, true, "FN"), "N7@10:00:02.0");
    EXPECT_EQ(rig.gotoSpot(at(3), 7, true, "FS"), "S0 F0k@10:00:03.0");
    EXPECT_EQ(rig.player.status() & Player::statusBadFrame, 0u);
}

TEST(PlayerCommands, VerdictsAreThoseOfARawReader) {
    PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE,
                  {key(0, at(0), 1, Shot::sealed), inter(0, at(1), 1, Shot::forged), inter(0, at(2), 1),
                   key(0, at(3), 2, Shot::forged), inter(0, at(4), 2, Shot::sealed), key(0, at(5), 3)});
    img.addFrames(0, BankType::PRE_EVENT + 4,
                  {key(4, at(0, 1), 9, Shot::forged), inter(4, at(1, 1), 9, Shot::sealed)});
    PlayerRig rig(img.group());
    ASSERT_TRUE(rig.initialised);
    const std::string path = img.writeImageFile("player_commands_verdicts.img");
    const std::string oracle =
        runOracle("frame_verdict_oracle.py",
                  {path, std::to_string(img.sectionBase("frame.idx")),
                   std::to_string(img.sectionBase("frame.dat")), std::to_string(img.shots().size() * 32)});
    ASSERT_FALSE(oracle.empty());
    std::map<std::tuple<int, uint32_t, uint32_t, uint32_t>, int> verdicts;
    std::istringstream in(oracle);
    int ch, type, verdict;
    uint32_t gen, time, tick, keyId;
    std::string state;
    while (in >> ch >> type >> gen >> time >> tick >> keyId >> state >> verdict)
        verdicts[{ch, gen, time, tick}] = verdict;
    ASSERT_EQ(verdicts.size(), img.shots().size());

    rig.run(kFirst);
    rig.run(Player::cmdPlay);
    rig.listener.clear();
    rig.run(Player::cmdPlayBackward);
    size_t checked = 0;
    for (const PlayerCall& c : rig.listener.calls(PlayerCall::FrameOut)) {
        const auto it = verdicts.find({c.channel, c.spot.generation, c.spot.time.value(), c.spot.tick});
        ASSERT_NE(it, verdicts.end()) << RecordingListener::token(c);
        EXPECT_EQ(c.verdict, it->second) << RecordingListener::token(c);
        // The data handed over is the frame's own.
        for (const WrittenShot& w : img.shots())
            if (w.shot.channel == c.channel && w.shot.time == c.spot) {
                ASSERT_EQ(c.size, w.data.size());
                EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), w.data.begin()))
                    << RecordingListener::token(c);
            }
        ++checked;
    }
    EXPECT_GE(checked, img.shots().size()) << "backward play delivers every frame, some more than once";
}

TEST(PlayerCommands, RefreshAndReloadShowTheLastShownFrameAgain) {
    PlaybackImage img;
    twoCameras(img);
    PlayerRig rig(img.group());
    ASSERT_TRUE(rig.initialised);
    // Nothing shown yet: refresh shows the last frame.
    EXPECT_EQ(rig.run(Player::cmdRefresh), "B1000006 F1k@10:00:04.1 E1000006");
    rig.gotoSpot(at(2, 1), 7);
    rig.run(kFirst);
    rig.gotoSpot(at(2, 1), 7);
    EXPECT_EQ(rig.run(Player::cmdRefresh),
              "B1000006 f1k@10:00:00.1 M1/4 M2/4 f1i@10:00:01.1 M3/4 M4/4 F1i@10:00:02.1 E1000006");
    EXPECT_EQ(rig.run(Player::cmdReload, Spot(), 0, true, "F"),
              "f1k@10:00:00.1 f1i@10:00:01.1 F1i@10:00:02.1");
    // The shown camera left the play mask: reload finds the nearest frame of that second among the others.
    rig.gotoSpot(at(3, 1), 7);
    ASSERT_TRUE(rig.player.setChannels(0x1u, -1));
    EXPECT_EQ(rig.run(Player::cmdReload), "B1000007 F0k@10:00:03.0 E1000007");
}

TEST(PlayerCommands, PauseWithRollbackReturnsToTheFrameOnScreen) {
    PlaybackImage img;
    twoCameras(img);
    struct Case {
        bool rollback;
        std::string tail;
    };
    for (const Case& c : std::vector<Case>{{true, "F1i@10:00:03.1 B3000001 R E3000001 P0 E1"},
                                           {false, "F1i@10:00:03.1 P0 E1"}}) {
        PlayerRig rig(img.group());
        ASSERT_TRUE(rig.initialised);
        rig.run(kFirst);
        // The display side is two frames behind: 0i@2 is on screen when the user pauses.
        rig.listener.setRollbackPoint(0, at(2));
        rig.setHook([&rig, &c](const PlayerCall& call) {
            if (call.kind == PlayerCall::FrameOut && call.isTarget && call.channel == 1 &&
                call.spot == at(3, 1))
                rig.player.pause(c.rollback);
        });
        const std::string trace = rig.run(Player::cmdPlay);
        ASSERT_GE(trace.size(), c.tail.size()) << trace;
        EXPECT_EQ(trace.substr(trace.size() - c.tail.size()), c.tail) << trace;
        rig.setHook(nullptr);
        // After a rollback the next step starts from the frame on screen.
        if (c.rollback) {
            EXPECT_EQ(rig.run(kFwd, Spot(), 0, true, "F"), "f1k@10:00:00.1 f1i@10:00:01.1 F1i@10:00:02.1");
        }
    }
}

TEST(PlayerCommands, RemovingTheLastChannelDuringPlayRollsBackAndStops) {
    PlaybackImage img;
    twoCameras(img);
    PlayerRig rig(img.group());
    ASSERT_TRUE(rig.initialised);
    rig.run(kFirst);
    rig.listener.setRollbackPoint(0, at(2));
    rig.setHook([&rig](const PlayerCall& call) {
        if (call.kind == PlayerCall::FrameOut && call.isTarget && call.spot == at(2))
            rig.player.setChannels(0u, -1);
    });
    const std::string trace = rig.run(Player::cmdPlay);
    const std::string tail = "F0i@10:00:02.0 S1 B3000001 R E3000001 P0 E1";
    ASSERT_GE(trace.size(), tail.size()) << trace;
    EXPECT_EQ(trace.substr(trace.size() - tail.size()), tail) << trace;
}

TEST(PlayerCommands, CommandsPostedDuringPlay) {
    PlaybackImage img;
    twoCameras(img);
    PlayerRig rig(img.group());
    ASSERT_TRUE(rig.initialised);
    rig.run(kFirst);
    // The running play command again and a step: dropped, play goes on to the end.
    int posted = 0;
    rig.setHook([&](const PlayerCall& call) {
        if (call.kind == PlayerCall::FrameOut && call.isTarget && posted++ == 2) {
            rig.player.play(PlayCommand::play);
            rig.player.command(PlayCommand::stepForward, Spot(), 0, true);
            rig.player.command(PlayCommand::stepBackward, Spot(), 0, true);
        }
    });
    EXPECT_EQ(rig.run(Player::cmdPlay, Spot(), 0, true, "BEPO"), "B1 P1 O2 P0 E1");
    EXPECT_EQ(rig.runner.pending(), nullptr);
    // A go-to always goes through: play stops and the go-to runs next.
    rig.run(kFirst);
    posted = 0;
    rig.setHook([&](const PlayerCall& call) {
        if (call.kind == PlayerCall::FrameOut && call.isTarget && posted++ == 2)
            rig.player.command(PlayCommand::gotoSpot, at(3, 9), 6, true);
    });
    const std::string trace = rig.run(Player::cmdPlay, Spot(), 0, true, "BEPOF");
    const std::string tail = "P0 E1 B1000003 F0k@10:00:03.0 E1000003";
    ASSERT_GE(trace.size(), tail.size()) << trace;
    EXPECT_EQ(trace.substr(trace.size() - tail.size()), tail) << trace;
    rig.setHook(nullptr);
    // Play to play: the second play command takes over after a rollback, without a stop report between.
    rig.run(kFirst);
    posted = 0;
    rig.setHook([&](const PlayerCall& call) {
        if (call.kind == PlayerCall::FrameOut && call.isTarget && posted++ == 1)
            rig.player.play(PlayCommand::playBackward);
    });
    const std::string turn = rig.run(Player::cmdPlay, Spot(), 0, true, "BEP");
    EXPECT_EQ(turn, "B1 P1 B3000001 E3000001 E1 B-1 P-1 P0 E-1");
    rig.setHook(nullptr);
    // Idle: the end-of-play notice reports play state 0 on the caller's thread.
    rig.listener.clear();
    rig.player.notifyEndOfPlay();
    EXPECT_EQ(rig.listener.trace(), "P0");
}

TEST(PlayerCommands, PartitionsAndClockGenerationsPlayInSpotOrder) {
    PlaybackImage img;
    // Generation 1 at 10:01:40; after the clock was set back, generation 2 at 10:00:50 in a later
    // partition, with a pre-event camera.
    img.addFrames(0, BankType::TIME_LAPSE, {key(0, at(100), 1), inter(0, at(101), 1)});
    img.addFrames(1, BankType::TIME_LAPSE, {key(0, at(50, 0, 2), 2), inter(0, at(51, 0, 2), 2)});
    img.addFrames(1, BankType::PRE_EVENT + 3, {key(3, at(50, 5, 2), 9)});
    PlayerRig rig(img.group());
    ASSERT_TRUE(rig.initialised);
    EXPECT_EQ(rig.run(kFirst, Spot(), 0, true, "F"), "F0k@10:01:40.0");
    EXPECT_EQ(rig.run(Player::cmdPlay, Spot(), 0, true, "FM"),
              "f0k@10:01:40.0 M1/1 F0i@10:01:41.0 F0k@g2/10:00:50.0 F3k@g2/10:00:50.5 F0i@g2/10:00:51.0");
    EXPECT_EQ(rig.run(kLast, Spot(), 0, true, "F"), "f0k@g2/10:00:50.0 F0i@g2/10:00:51.0");
    // A go-to keeps to its generation.
    EXPECT_EQ(rig.gotoSpot(at(50, 0, 2), 6, true, "FN"), "F0k@g2/10:00:50.0");
    EXPECT_EQ(rig.gotoSpot(at(50, 0, 1), 6, true, "FN"), "N6@10:00:50.0");
    EXPECT_EQ(rig.gotoSpot(at(50, 0, 1), 4, true, "FN"), "F0k@10:01:40.0");
    // Nothing before the first frame, which is on screen: it is not sent again.
    EXPECT_EQ(rig.run(Player::cmdPlayBackward, Spot(), 0, true, "FO"), "O0");
    EXPECT_EQ(rig.run(kLast, Spot(), 0, true, "F"), "f0k@g2/10:00:50.0 F0i@g2/10:00:51.0");
    EXPECT_EQ(rig.run(Player::cmdPlayBackward, Spot(), 0, true, "FO"),
              "F3k@g2/10:00:50.5 F0k@g2/10:00:50.0 f0k@10:01:40.0 F0i@10:01:41.0 F0k@10:01:40.0 O1");
}

TEST(PlayerCommands, TextInAndEventLogRecordsGoWithTheirFrames) {
    PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE,
                  {key(0, at(0), 1), key(0, at(2), 2), key(0, at(4), 3), key(0, at(6), 4)});
    img.addTexts(0, {{at(0, 3), 0x1, "Z"},
                     {at(1), 0x1, "A"},
                     {at(2), 0x1, "B"},
                     {at(2, 5), 0x2, "C"},
                     {at(3), 0x1, "D"},
                     {at(5), 0x1, "E"},
                     {at(7), 0x1, "F"}});
    img.addEvents(0, {{at(1), "e1"}, {at(2), "e2"}, {at(4), "e4"}, {at(4, 3), "e4b"}, {at(8), "e8"}});
    PlayerRig rig(img.group());
    ASSERT_TRUE(rig.initialised);
    ASSERT_TRUE(rig.player.setChannels(0x1u, -1));
    // Goto precision 6 feeds nothing; first then feeds nothing either.
    EXPECT_EQ(rig.gotoSpot(at(2), 6), "B1000003 F0k@10:00:02.0 E1000003");
    EXPECT_EQ(rig.run(kFirst), "B1000001 F0k@10:00:00.0 E1000001");
    // Play: each record goes out after the last frame not before it, whatever its camera mask.
    EXPECT_EQ(rig.run(Player::cmdPlay),
              "B1 P1 F0k@10:00:02.0 T1@10:00:02.0:B L@10:00:02.0:e2 F0k@10:00:04.0 T2@10:00:02.5:C "
              "T1@10:00:03.0:D L@10:00:04.0:e4 F0k@10:00:06.0 T1@10:00:05.0:E L@10:00:04.3:e4b O2 P0 E1");
    // Precision 2 starts at the first text-in record of a played camera after the second (2 s), and sends
    // the records of the shown frame's second after it; first keeps that precision.
    EXPECT_EQ(rig.gotoSpot(at(1, 5), 2), "B1000003 F0k@10:00:02.0 T1@10:00:02.0:B T2@10:00:02.5:C E1000003");
    EXPECT_EQ(rig.run(kFirst), "B1000001 F0k@10:00:00.0 T1@10:00:00.3:Z E1000001");
    // No text-in record of a played camera after the spot: not found.
    EXPECT_EQ(rig.gotoSpot(at(7), 2, true, "FN"), "N2@10:00:07.0");
    // Precision 3 sends the event-log records of the shown frame's second.
    EXPECT_EQ(rig.gotoSpot(at(4), 3), "B1000003 F0k@10:00:04.0 L@10:00:04.0:e4 L@10:00:04.3:e4b E1000003");
    // Options off: play feeds nothing.
    rig.player.setTextInOptions(0);
    rig.player.setEventLogOptions(0);
    rig.run(kFirst);
    EXPECT_EQ(rig.run(Player::cmdPlay, Spot(), 0, true, "TL"), "");
}

TEST(PlayerCommands, AFailedCommandIsReportedAndTheTrackersReopened) {
    PlaybackImage img;
    twoCameras(img);
    {
        // The bank changes under the hung reader: its next read throws (code 0), reported as code 1; the
        // trackers reopen and a reload shows the last frame.
        PlaybackImage changing;
        Bank* bank = changing.addFrames(0, BankType::TIME_LAPSE, {key(0, at(0), 1), key(0, at(1), 2)});
        PlayerRig rig(changing.group());
        ASSERT_TRUE(rig.initialised);
        bank->begin = at(3000);
        EXPECT_EQ(rig.run(kFirst),
                  "B1000001 X1:Player::searchFunc() P0 E1000001 B1000007 F0k@10:00:01.0 E1000007");
    }
    // An exception with a nonzero code becomes error code 2.
    for (int code : {0, 7}) {
        PlayerRig rig(img.group());
        ASSERT_TRUE(rig.initialised);
        bool thrown = false;
        rig.setHook([&](const PlayerCall& c) {
            if (c.kind == PlayerCall::FrameOut && !thrown) {
                thrown = true;
                throw Exception("display queue", code, __FILE__, __LINE__);
            }
        });
        EXPECT_EQ(rig.run(kFirst), "B1000001 F0k@10:00:00.0 X" + std::to_string(code == 0 ? 1 : 2) +
                                       ":Player::searchFunc() P0 E1000001 B1000007 F0k@10:00:00.0 E1000007")
            << code;
    }
}

TEST(PlayerCommands, TheScopeBoundsFirstLastAndPlay) {
    PlaybackImage img;
    twoCameras(img);
    PlayerRig rig(img.group());
    ASSERT_TRUE(rig.initialised);
    rig.player.setScope(TimeRange(at(1), at(3)));
    // First shows the first video frame from the scope's begin, rebuilt; last the last one up to its end.
    EXPECT_EQ(rig.run(kFirst), "B1000001 f0k@10:00:00.0 M1/2 M2/2 F0i@10:00:01.0 E1000001");
    EXPECT_EQ(rig.run(kLast), "B1000002 F0k@10:00:03.0 E1000002");
    rig.run(kFirst);
    EXPECT_EQ(
        rig.run(Player::cmdPlay),
        "B1 P1 f1k@10:00:00.1 M1/2 M2/2 F1i@10:00:01.1 f0k@10:00:00.0 M1/4 M2/4 f0i@10:00:01.0 M3/4 M4/4 "
        "F0i@10:00:02.0 F1i@10:00:02.1 F0k@10:00:03.0 O2 P0 E1");
    // Backwards down to the scope's begin (the tracker rests past the scope's end, so whether the frame at
    // the end is delivered again is left open here).
    const std::string back = rig.run(Player::cmdPlayBackward, Spot(), 0, true, "FO");
    const std::string tail = "f1k@10:00:00.1 f1i@10:00:01.1 F1i@10:00:02.1 f0k@10:00:00.0 f0i@10:00:01.0 "
                             "F0i@10:00:02.0 f1k@10:00:00.1 F1i@10:00:01.1 f0k@10:00:00.0 F0i@10:00:01.0 O1";
    ASSERT_GE(back.size(), tail.size()) << back;
    EXPECT_EQ(back.substr(back.size() - tail.size()), tail) << back;
}

// The cells' fill after a jump: every other played camera's last frame at or before the shown one, built
// from its key frame (the frames between delivered, not as target), the camera shown left out unless asked
// for; a camera without a frame in the stretch before the shown spot shows its first key frame when that
// lies in the shown second, else is reported as having none. The Player still stands on its shown frame
// afterwards, and what the fill showed counts as shown: a step back passes over camera 0's frame at 4 s.
TEST(PlayerCommands, FillCellsShowsEveryOtherCameraAtTheShownSpot) {
    const std::vector<Spot> noBound;
    const struct {
        const char* name;
        int cmd;
        Spot spot;
        int precision;
        std::vector<Spot> stretches;
        bool withShown;
        std::string shown, fill;
    } cases[] = {
        {"last", kLast, Spot(), 0, noBound, false, "B1000002 F1k@10:00:04.1 E1000002",
         "B1000008 f0k@10:00:03.0 F0i@10:00:04.0 E1000008"},
        {"last, with the shown camera", kLast, Spot(), 0, noBound, true, "B1000002 F1k@10:00:04.1 E1000002",
         "B1000008 f0k@10:00:03.0 F0i@10:00:04.0 F1k@10:00:04.1 E1000008"},
        {"first: camera 1's first picture a tick later, in the shown second", kFirst, Spot(), 0, noBound,
         false, "B1000001 F0k@10:00:00.0 E1000001", "B1000008 F1k@10:00:00.1 E1000008"},
        {"a go-to to camera 0's inter frame", Player::cmdGoto, at(2), 1, noBound, false,
         "B1000003 f0k@10:00:00.0 M1/4 M2/4 f0i@10:00:01.0 M3/4 M4/4 F0i@10:00:02.0 E1000003",
         "B1000008 f1k@10:00:00.1 F1i@10:00:01.1 E1000008"},
        {"the same in a stretch from 2 s",
         Player::cmdGoto,
         at(2),
         1,
         {at(0), at(2)},
         false,
         "B1000003 f0k@10:00:00.0 M1/4 M2/4 f0i@10:00:01.0 M3/4 M4/4 F0i@10:00:02.0 E1000003",
         "B1000008 K1 E1000008"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackImage img;
        twoCameras(img);
        PlayerRig rig(img.group());
        ASSERT_TRUE(rig.initialised);
        rig.player.setChannels(0x3, -1);
        EXPECT_EQ(rig.run(c.cmd, c.spot, c.precision), c.shown);
        EXPECT_EQ(rig.fill(c.stretches, c.withShown), c.fill);
    }
    PlaybackImage img;
    twoCameras(img);
    PlayerRig rig(img.group());
    ASSERT_TRUE(rig.initialised);
    rig.player.setChannels(0x3, -1);
    runSteps(rig, {{kLast, "B1000002 F1k@10:00:04.1 E1000002"}});
    EXPECT_EQ(rig.fill(noBound, false), "B1000008 f0k@10:00:03.0 F0i@10:00:04.0 E1000008");
    runSteps(rig, {{kBack, "B1000004 f1k@10:00:00.1 M1/6 M2/6 f1i@10:00:01.1 M3/6 M4/6 f1i@10:00:02.1 "
                           "M5/6 M6/6 F1i@10:00:03.1 E1000004"}});
}

// A recording whose cameras start a tick or more apart, as a recorder writes them: at the first frame only
// camera 0 has a picture at or before the shown spot. Cameras 1 and 2 start in the shown second and show
// their first picture; camera 3 starts in the next second and goes black. Camera 2's first frame at 0 s is
// an inter frame (its group lost its key frame): its key frame at 0.4 s is shown.
void spreadCameras(PlaybackImage& img) {
    img.addFrames(0, BankType::TIME_LAPSE,
                  {key(0, at(0), 1), key(1, at(0, 1), 11), inter(2, at(0, 2), 20), key(2, at(0, 4), 21),
                   key(1, at(0, 6), 12), inter(0, at(1), 1), inter(1, at(1, 1), 12), key(3, at(1, 3), 31),
                   inter(2, at(1, 4), 21), inter(3, at(2, 3), 31)});
}

TEST(PlayerCommands, FillAtTheStartOfARecordingShowsEachCamerasFirstPictureOfTheSecond) {
    PlaybackImage img;
    spreadCameras(img);
    PlayerRig rig(img.group());
    ASSERT_TRUE(rig.initialised);
    rig.player.setChannels(0xF, -1);
    EXPECT_EQ(rig.run(kFirst), "B1000001 F0k@10:00:00.0 E1000001");
    EXPECT_EQ(rig.fill({at(0)}, false), "B1000008 F1k@10:00:00.1 F2k@10:00:00.4 K3 E1000008");
    // The layout's fill, with the shown camera: the same, camera 0 again.
    EXPECT_EQ(rig.fill({at(0)}, true), "B1000008 F0k@10:00:00.0 F1k@10:00:00.1 F2k@10:00:00.4 K3 E1000008");
    // A go-to into the next second: every camera has a picture at or before it.
    EXPECT_EQ(rig.gotoSpot(at(1, 3), 7), "B1000003 F3k@10:00:01.3 E1000003");
    EXPECT_EQ(rig.fill({at(0)}, false),
              "B1000008 f0k@10:00:00.0 F2k@10:00:00.4 f1k@10:00:00.6 F0i@10:00:01.0 F1i@10:00:01.1 E1000008");
}

// After a fill every step press changes a picture: the fill's pictures count as shown, so the step passes
// over them (first, last and a go-to, each followed by its fill, then steps in both directions).
TEST(PlayerCommands, EveryStepAfterAFillChangesAPicture) {
    PlaybackImage img;
    threeCameras(img);
    const struct {
        const char* name;
        int cmd;
        Spot spot;
        std::vector<int> presses;
    } cases[] = {
        {"last, then left to the start", kLast, Spot(), {kBack, kBack, kBack, kBack, kBack, kBack, kFwd}},
        {"first, then right", kFirst, Spot(), {kFwd, kFwd, kFwd, kFwd, kBack}},
        {"a go-to, then both ways", Player::cmdGoto, at(2, 1), {kFwd, kBack, kBack, kBack, kFwd, kFwd}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRig rig(img.group());
        ASSERT_TRUE(rig.initialised);
        rig.player.setChannels(0x7, -1);
        std::map<char, std::string> cells; // camera -> the time its cell shows
        for (const auto& [camera, time] : targetsOf(rig.run(c.cmd, c.spot, 7)))
            cells[camera] = time;
        for (const auto& [camera, time] : targetsOf(rig.fill({}, false)))
            cells[camera] = time;
        ASSERT_EQ(cells.size(), 3u);
        ASSERT_NO_FATAL_FAILURE(expectEveryPressChangesACell(rig, c.presses, cells));
    }
}

// A go-to at the exact spot of an inter frame rebuilds it from its key frame whatever another camera's
// damaged entries between the two: spoiled entries of a pre-event bank, or of the same bank.
TEST(PlayerCommands, ExactGotoRebuildsPastAnotherCamerasSpoiledEntry) {
    struct Case {
        const char* name;
        uint8_t otherType;
        std::vector<Shot> other;
        uint8_t otherFlags = 0; // the bank's damage flags, as the recorder left them
    };
    const std::vector<Case> cases = {
        {"a spoiled pre-event index entry",
         uint8_t(BankType::PRE_EVENT + 1),
         {key(1, at(0, 5), 11), damaged(inter(1, at(1, 5), 11), Shot::badIndex), inter(1, at(2, 5), 11)}},
        {"a spoiled pre-event data entry",
         uint8_t(BankType::PRE_EVENT + 1),
         {key(1, at(0, 5), 11), damaged(inter(1, at(1, 5), 11), Shot::badData), inter(1, at(2, 5), 11)}},
        {"a spoiled pre-event entry at the target's spot",
         uint8_t(BankType::PRE_EVENT + 1),
         {key(1, at(0), 11), damaged(inter(1, at(1), 11), Shot::badIndex),
          damaged(inter(1, at(2), 11), Shot::badIndex), inter(1, at(3), 11)}},
        {"spoiled time-lapse entries",
         uint8_t(BankType::TIME_LAPSE),
         {key(1, at(0, 5), 11), damaged(inter(1, at(1, 5), 11), Shot::badIndex), inter(1, at(2, 5), 11)}},
        {"a spoiled entry of a pre-event bank marked index-damaged",
         uint8_t(BankType::PRE_EVENT + 1),
         {key(1, at(0, 5), 11), damaged(inter(1, at(1, 5), 11), Shot::badIndex), inter(1, at(2, 5), 11)},
         2},
        {"a spoiled entry of a pre-event bank marked data-damaged",
         uint8_t(BankType::PRE_EVENT + 1),
         {key(1, at(0, 5), 11), damaged(inter(1, at(1, 5), 11), Shot::badData), inter(1, at(2, 5), 11)},
         4},
        {"a spoiled first pre-event entry",
         uint8_t(BankType::PRE_EVENT + 1),
         {damaged(key(1, at(0, 5), 11), Shot::badIndex), inter(1, at(1, 5), 11), key(1, at(2, 5), 12)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackImage img;
        img.addFrames(0, BankType::TIME_LAPSE,
                      {key(0, at(0), 1), inter(0, at(1), 1), inter(0, at(2), 1), inter(0, at(3), 1)});
        Bank* other = img.addFrames(0, c.otherType, c.other);
        ASSERT_NE(other, nullptr);
        other->flags |= c.otherFlags;
        PlayerRig rig(img.group());
        ASSERT_TRUE(rig.initialised);
        for (const int precision : {1, 7, 8}) {
            SCOPED_TRACE("precision " + std::to_string(precision));
            const std::string trace = rig.gotoSpot(at(2), precision, true, "FN");
            EXPECT_NE(trace.find("F0i@10:00:02.0"), std::string::npos) << trace;
            EXPECT_EQ(trace.find('N'), std::string::npos) << trace;
        }
    }
}
