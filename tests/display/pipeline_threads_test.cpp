// The pipeline's threads against the UI thread's work: while frames are queued and shown, the UI thread
// captures, redraws, flushes and changes layouts and draw modes; then everything stops. Meant for the
// thread sanitizer as much as for its own checks.
#include "display/CPlayClip.h"
#include "display/CScreenView.h"
#include "display/ViewState.h"
#include "media/model/ZuroUtils.h"
#include "support/DisplayTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Vorel;
using namespace displaytest;

TEST(PipelineThreads, UiWorkWhilePlaying) {
    ensureGuiApp();
    TempDir dir;
    const std::string image = dir.file("t.zvd");
    ASSERT_EQ(makeSample(image,
                         "--cameras 4 --codec jpeg,mpeg4 --seconds 1 --fps 10 --size 176x144 --audio ulaw "
                         "--textin"),
              "");
    ViewRig rig;
    ASSERT_TRUE(rig.create(Rect{0, 0, 480, 360}, 0xF, kFormat2x2));
    CScreenView& view = *rig.view;
    RecordingOwner& owner = rig.owner;
    viewState().playCommand = 0;
    CPlayClip clip(rig.setup, [] { return std::unique_ptr<platform::SoundDevice>(); });
    owner.onInvalidFrame = [&] { clip.invalidFrameAnswered(); };
    ASSERT_TRUE(clip.start(&owner, &view, 0xF));

    std::atomic<bool> fed{false};
    std::string fedResult;
    std::atomic<int> captures{0};
    // The flushes drop what is queued and what the decode workers took ahead: the clip is fed again until
    // a picture was captured while playing.
    std::thread producer([&] {
        for (int round = 0; (round < 3 || captures == 0) && round < 100 && fedResult.empty(); ++round)
            fedResult = feedClip(image, clip, nullptr);
        fed = true;
    });
    for (int i = 0; !fed || i < 10; ++i) {
        std::vector<std::uint8_t> bits;
        zuro::BitmapInfo header;
        view.captureScreen(bits, header);
        captures += view.capturePicture(bits, header, true);
        view.redraw(Rect{});
        if (i % 3 == 0)
            clip.requestFlush();
        if (i % 4 == 1)
            clip.flush();
        if (i % 5 == 2)
            view.nextFormat();
        if (i % 7 == 3)
            view.setDrawMode(i % 2 ? 0x40 : 2);
        clip.setPlaySpeed(static_cast<short>(i % 3 * 10));
        (void)clip.currentPosition();
        (void)view.currentItem();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (i > 2000)
            break;
    }
    producer.join();
    EXPECT_EQ(fedResult, "");
    // Flushes may have dropped the end markers, and a flush asked for earlier may still drop the next one:
    // a marker is queued again until the video thread reports reaching one.
    const int ends = [&] {
        std::lock_guard lock(owner.mutex);
        return static_cast<int>(owner.ends.size());
    }();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPipelineWaitMs);
    bool reached = false;
    while (!reached && std::chrono::steady_clock::now() < deadline) {
        if (clip.pushEndMarker(3) == common::PlayFrameQueue::kFull)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        else
            reached = owner.waitForEnd(ends + 1, 2000);
    }
    EXPECT_TRUE(reached);
    EXPECT_TRUE(clip.stop());
    EXPECT_GT(captures, 0);
}
