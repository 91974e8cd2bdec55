// The pipeline's threads against the UI thread's work: while frames are queued and shown, the UI thread
// captures, redraws, flushes and changes layouts and draw modes; then everything stops. Meant for the
// thread sanitizer as much as for its own checks.
#include "display/CPlayClip.h"
#include "display/CScreenView.h"
#include "display/ViewState.h"
#include "media/SetupManager.h"
#include "media/ZuroUtils.h"
#include "support/DisplayTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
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
    SetupManager setup;
    setup.setIniPath("");
    setup.load();
    RecordingOwner owner;
    FixedDisplayInfo display(4);
    CScreenView view(display, setup);
    ASSERT_TRUE(view.create(Rect{0, 0, 480, 360}, &owner));
    view.screen().assignCameras(0xF);
    view.screen().selectFormat(kFormat2x2, 0);
    viewState().playCommand = 0;
    CPlayClip clip(setup, [] { return std::unique_ptr<platform::SoundDevice>(); });
    owner.onInvalidFrame = [&] { clip.invalidFrameAnswered(); };
    ASSERT_TRUE(clip.start(&owner, &view, 0xF));

    std::atomic<bool> fed{false};
    std::thread producer([&] {
        for (int round = 0; round < 3; ++round)
            feedClip(image, clip, nullptr);
        fed = true;
    });
    int captures = 0;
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
    // Flushes may have dropped the end markers: one more, and the video thread reaches it.
    const int ends = [&] {
        std::lock_guard lock(owner.mutex);
        return static_cast<int>(owner.ends.size());
    }();
    while (clip.pushEndMarker(3) == common::PlayFrameQueue::kFull)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(owner.waitForEnd(ends + 1, 30000));
    EXPECT_TRUE(clip.stop());
    EXPECT_GT(captures, 0);
}
