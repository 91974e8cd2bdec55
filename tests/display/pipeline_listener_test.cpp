// The main window's Player listener over a recording owner: what each command's begin flushes, what
// frames reach the queues, and that a full queue never holds up a stop.

#include "display/PipelineListener.h"

#include "playback/Player.h"
#include "storage/records/Frame.h"
#include "storage/records/TextInRecord.h"
#include "support/DisplayTestKit.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace Vorel;

namespace {

// Stands in for the window behind the listener. Each accepted push and each command is appended to
// log in call order, so a test can compare the whole sequence as one string; refused pushes leave
// no entry. The log is a plain vector, so only the thread that drives the listener may cause
// entries; the fields that helper threads read or change are atomic.
class RecordingOwner : public PipelineSink {
public:
    std::vector<std::string> log;
    std::atomic<int> fullVideo{0}; // pushes answered Full before one is taken; -1: always full
    std::atomic<int> fullAudio{0};
    std::atomic<bool> single{true};
    bool sound = true;
    // One bit per camera: 0xF gives cells to cameras 0 to 3, so 7 and 9 have none.
    std::uint32_t cells = 0xF;
    int itemCamera = -1;
    Spot itemSpot;
    std::atomic<int> videoAttempts{0};
    std::atomic<int> audioAttempts{0};
    int playing = 0;

    // Counts a positive value down by one per refusal: 2 gives Full, Full, Taken. A negative value
    // is left as it is and refuses for good. The separate load and store suffice because a single
    // thread pushes.
    Push answer(std::atomic<int>& full) {
        int f = full.load();
        if (f < 0)
            return Push::Full;
        if (f > 0) {
            full.store(f - 1);
            return Push::Full;
        }
        return Push::Taken;
    }
    Push pushVideoFrame(const Frame& f, bool isTarget, int verdict) override {
        // Counted before the answer, so a helper thread can see that a push was refused and the
        // listener has begun to wait.
        ++videoAttempts;
        Push p = answer(fullVideo);
        if (p == Push::Taken)
            log.push_back("video " + std::to_string(f.channel) + (isTarget ? " target " : " ") +
                          std::to_string(verdict));
        return p;
    }
    Push pushFillFrame(const Frame& f, bool isTarget, int verdict) override {
        // Fill frames, text and the end marker draw on the same fullVideo countdown as video
        // frames, but only pushVideoFrame counts its attempts.
        Push p = answer(fullVideo);
        if (p == Push::Taken)
            log.push_back("fill " + std::to_string(f.channel) + (isTarget ? " target " : " ") +
                          std::to_string(verdict));
        return p;
    }
    void blankCell(int camera) override { log.push_back("blank " + std::to_string(camera)); }
    Push pushAudioFrame(const Frame& f, int) override {
        ++audioAttempts;
        Push p = answer(fullAudio);
        if (p == Push::Taken)
            log.push_back("audio " + std::to_string(f.audioChannel));
        return p;
    }
    Push pushTextIn(const TextInRecord&) override {
        Push p = answer(fullVideo);
        if (p == Push::Taken)
            log.push_back("textin");
        return p;
    }
    Push pushEndMarker(int) override {
        Push p = answer(fullVideo);
        if (p == Push::Taken)
            log.push_back("end");
        return p;
    }
    void clearAudioQueue() override { log.push_back("clearAudio"); }
    bool cameraHasCell(int camera) const override {
        // The range test must come first: shifting a 32-bit value by a negative count or by 32 and
        // more is undefined.
        return camera >= 0 && camera < 32 && ((cells >> camera) & 1);
    }
    bool singleCellView() const override { return single.load(); }
    bool soundWanted() const override { return sound; }
    void stopSound() override { log.push_back("stopSound"); }
    void restartTextInWindow(bool clearWindow) override {
        log.push_back(clearWindow ? "textWin+clear" : "textWin");
    }
    void flushPipeline(bool redraw) override { log.push_back(redraw ? "flush+redraw" : "flush"); }
    void resetReportedMarks() override { log.push_back("marks"); }
    void clearTextIn(bool clearCells) override { log.push_back(clearCells ? "store+cells" : "store"); }
    bool currentItem(int& camera, Spot& spot) const override {
        // Both outputs are written even when there is no item; the return value tells whether they
        // mean anything.
        camera = itemCamera;
        spot = itemSpot;
        return itemCamera >= 0;
    }
    void setPlaying(int command) override { playing = command; }
};

// A Player stand-in whose stop request the test sets.
class StoppableAgent : public SearchAgent {
public:
    // No search is needed: the agent exists only to carry the stop request that the listener looks
    // at while it waits.
    void searchFunc() override {}
    void begin() { start(nullptr); }
};

// An empty log gives an empty string, which is what the table rows for commands without any flush
// compare with.
std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& e : v)
        s += (s.empty() ? "" : ",") + e;
    return s;
}

TEST(PipelineListener, CommandBeginTable) {
    const struct {
        int command;
        const char* expected;
    } rows[] = {
        {3, "stopSound,textWin+clear,flush,store+cells"},
        {-3, "stopSound,textWin+clear,flush,store+cells"},
        {2, "flush"},
        {-1, "flush"},
        {Player::cmdFirst, "stopSound,textWin+clear,flush+redraw,marks,store"},
        {Player::cmdLast, "stopSound,textWin+clear,flush+redraw,marks,store"},
        {Player::cmdGoto, "textWin+clear,flush,marks,store"},
        {Player::cmdRefresh, "flush+redraw,marks"},
        {Player::rollbackCode, "flush"},
        {Player::cmdStepForward, ""},
        {Player::cmdStepBackward, ""},
        {Player::cmdReload, ""},
        // The cells' fill keeps what the jump queued.
        {Player::cmdFillCells, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.command);
        // A fresh owner and listener for each row, so no state from one command, such as a fill in
        // progress, reaches the next.
        RecordingOwner owner;
        PipelineListener listener(owner);
        listener.commandBegin(r.command);
        EXPECT_EQ(joined(owner.log), r.expected);
    }
}

// Sets both channel fields alike, because video entries in the log print channel and audio entries
// print audioChannel.
Frame frameOf(std::uint8_t type, std::uint8_t channel) {
    Frame f;
    f.type = type;
    f.channel = channel;
    f.audioChannel = channel;
    return f;
}

TEST(PipelineListener, FramesReachTheirQueues) {
    RecordingOwner owner;
    PipelineListener listener(owner);
    owner.fullVideo = 2; // two full answers, then room: the frame still arrives
    EXPECT_TRUE(listener.frame(frameOf(FrameType::KEY, 1), true, 1));
    EXPECT_EQ(owner.videoAttempts.load(), 3);
    // The result is still true: a frame skipped for want of a cell, for bad data or for unwanted
    // sound does not ask the player to stop.
    EXPECT_TRUE(listener.frame(frameOf(FrameType::INTER, 7), true, 0)); // no cell: not queued
    Frame bad = frameOf(FrameType::KEY, 2);
    bad.dataBad = true;
    EXPECT_TRUE(listener.frame(bad, true, 0));
    EXPECT_TRUE(listener.frame(frameOf(FrameType::AUDIO, 2), true, 0));
    owner.single = false;
    EXPECT_TRUE(listener.frame(frameOf(FrameType::AUDIO, 2), true, 0)); // several cells: no sound
    owner.single = true;
    owner.sound = false;
    EXPECT_TRUE(listener.frame(frameOf(FrameType::AUDIO, 2), true, 0));
    listener.textIn(TextInRecord{});
    listener.outOfScope(PlayerListener::END_PLAYED);
    // Of the three audio frames only the first appears, and neither camera 7 nor the bad frame of
    // camera 2 left an entry.
    EXPECT_EQ(joined(owner.log), "video 1 target 1,audio 2,textin,end");
}

// Between the fill's begin and end its frames go to the fill's queue entry, and a camera without a
// picture blanks its cell (only where it has one); before and after, frames are ordinary ones.
TEST(PipelineListener, FillFramesAndBlankCellsBetweenTheFillsBeginAndEnd) {
    RecordingOwner owner;
    PipelineListener listener(owner);
    EXPECT_TRUE(listener.frame(frameOf(FrameType::KEY, 1), true, 1));
    listener.commandBegin(Player::cmdFillCells);
    EXPECT_TRUE(listener.frame(frameOf(FrameType::KEY, 2), false, 0));
    EXPECT_TRUE(listener.frame(frameOf(FrameType::INTER, 2), true, 1));
    listener.noPicture(3);
    listener.noPicture(9); // no cell
    listener.commandEnd(Player::cmdFillCells);
    EXPECT_EQ(joined(owner.log), "video 1 target 1,fill 2 0,fill 2 target 1,blank 3");
    listener.commandBegin(Player::cmdLast);
    // The begin of cmdLast logs its own flushes; they are dropped so that the next comparison sees
    // the frame alone.
    owner.log.clear();
    EXPECT_TRUE(listener.frame(frameOf(FrameType::KEY, 0), true, 0));
    EXPECT_EQ(joined(owner.log), "video 0 target 0");
}

TEST(PipelineListener, FullAudioQueueIsEmptiedWhenTheViewLeavesSingleCell) {
    RecordingOwner owner;
    PipelineListener listener(owner);
    // With the queue full for good, only the change of layout can end the wait.
    owner.fullAudio = -1;
    // The layout changes once the listener is waiting for room (a push was refused).
    std::thread layoutChange([&] {
        EXPECT_TRUE(displaytest::waitUntil([&] { return owner.audioAttempts.load() >= 1; },
                                           displaytest::kPipelineWaitMs));
        owner.single = false;
    });
    // True although the sound was never queued: leaving the single-cell view drops the frame and
    // playing goes on.
    EXPECT_TRUE(listener.frame(frameOf(FrameType::AUDIO, 0), true, 0));
    layoutChange.join();
    EXPECT_EQ(joined(owner.log), "clearAudio");
    // The first refusal triggers the layout change, so a second attempt shows that the listener
    // retried while it waited.
    EXPECT_GE(owner.audioAttempts.load(), 2);
}

// A queue that never drains: the stop request ends the wait and the frame is given up.
TEST(PipelineListener, StopRequestEndsTheWaitForRoom) {
    for (bool audio : {false, true}) {
        SCOPED_TRACE(audio);
        RecordingOwner owner;
        // Both queues refuse for good, so neither the audio nor the video pass can end by finding
        // room.
        owner.fullVideo = -1;
        owner.fullAudio = -1;
        StoppableAgent player;
        player.begin();
        PipelineListener listener(owner);
        listener.setPlayer(&player);
        // The stop comes once the listener is waiting for room (a push was refused).
        std::thread stopper([&] {
            EXPECT_TRUE(displaytest::waitUntil(
                [&] { return (audio ? owner.audioAttempts : owner.videoAttempts).load() >= 1; },
                displaytest::kPipelineWaitMs));
            player.requestStop();
        });
        const auto started = std::chrono::steady_clock::now();
        // False is kept for the stop, unlike frames that are merely skipped, which return true.
        EXPECT_FALSE(listener.frame(frameOf(audio ? FrameType::AUDIO : FrameType::KEY, 0), true, 0));
        stopper.join();
        // The time includes waiting for the first refused push, so the limit is a generous bound
        // on a hang, not a measure of how fast the stop is.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        listener.outOfScope(0); // returns too, with the stop still requested
        // Neither the frame nor an end marker was taken, and giving up did not clear the audio
        // queue.
        EXPECT_TRUE(owner.log.empty());
    }
}

TEST(PipelineListener, RollbackPointIsThePictureOnScreen) {
    RecordingOwner owner;
    PipelineListener listener(owner);
    // Starts from a camera and a valid spot that must both be overwritten when nothing is on
    // screen, so that stale values cannot pass for a rollback point.
    int channel = 99;
    Spot spot(1, PackedTime(2024, 1, 1, 0, 0, 0), 5);
    listener.rollbackPoint(channel, spot);
    EXPECT_EQ(channel, -1);
    EXPECT_FALSE(spot.isValid());

    owner.itemCamera = 3;
    owner.itemSpot = Spot(2, PackedTime(2024, 5, 6, 7, 8, 9), 42);
    listener.rollbackPoint(channel, spot);
    EXPECT_EQ(channel, 3);
    EXPECT_EQ(spot, owner.itemSpot);
    EXPECT_EQ(listener.rollbackCamera(), 3);

    listener.playState(2);
    EXPECT_EQ(owner.playing, 2);
}

} // namespace
