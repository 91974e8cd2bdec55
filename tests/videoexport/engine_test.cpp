// The export engine over a recording sink: written positions, audio amounts, splits, ends and failures.
#include "display/PipelineListener.h"
#include "playback/Player.h"
#include "videoexport/CodecInfoManager.h"
#include "videoexport/ExportPipelineSink.h"
#include "videoexport/SaveVideoMain.h"

#include "support/EngineFakes.h"
#include "support/ExportTestKit.h"

#include "testkit/TestFiles.h"
#include "testkit/WriterGate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <numeric>
#include <thread>

using namespace Vorel;
using namespace Vorel::savevideo;
using namespace exporttest;

namespace {

constexpr int kAudioCode = 67; // 8 kHz 16-bit mono, 10 frames of 300 coded bytes a second

const std::vector<std::uint8_t>& junk() {
    static const std::vector<std::uint8_t> bytes(300, 0x5A);
    return bytes;
}

Frame frameAt(int camera, int second, std::uint32_t tick, std::uint8_t type = FrameType::KEY) {
    Frame f;
    f.type = type;
    f.channel = static_cast<std::uint8_t>(type == FrameType::AUDIO ? 0 : camera);
    f.audioChannel = static_cast<std::uint8_t>(camera);
    f.time = Spot(1, PackedTime(2024, 6, 1, 10, 0, 0).plus(TimeSpan(0, 0, 0, second)), tick);
    f.size = static_cast<std::uint32_t>(junk().size());
    f.data = junk().data();
    f.extWord1 = 352;
    f.extWord2 = 288;
    return f;
}

struct ExportRun {
    std::shared_ptr<FakeSink> sink;
    RecordingListener listener;
    std::unique_ptr<SaveVideoMain> engine;
    CodecInfoManager codecs{
        [] { return std::vector<codec::AviCompressorEntry>{codec::aviCompressorTable()[0]}; }};
    std::uint64_t space = 0x7FFFFFFF;

    explicit ExportRun(SinkScript script = {}) {
        ensureGuiApp();
        auto owned = std::make_unique<FakeSink>(script);
        sinkPtr = owned.get();
        FreeSpaceQuery q;
        q.availableBytes = [this](const std::string&) { return std::optional<std::uint64_t>(space); };
        q.onSystemDrive = [](const std::string&) { return false; };
        engine = std::make_unique<SaveVideoMain>(std::move(owned), q);
        engine->setListener(&listener);
        codecs.enumerate();
        codecs.select(1);
    }

    bool start(std::uint32_t mask, bool audio, const std::string& path = "/tmp/never/written.avi") {
        SaveVideoConfig c;
        c.cameraMask = mask;
        c.width = 160;
        c.height = 120;
        c.codecs = &codecs;
        c.withAudio = audio;
        c.audioFormat = kAudioCode;
        if (!engine->start(path, c))
            return false;
        TimeRange r;
        r.begin = frameAt(0, 0, 0).time;
        r.end = frameAt(0, 10, 0).time;
        engine->setTimeRange(r);
        return true;
    }

    // Each second: fps[camera] frames per camera (ticks in order), audio frames for camera 0.
    void feed(int seconds, const std::vector<std::pair<int, int>>& cameraFps, int audioFrames = 0,
              int from = 0) {
        for (int s = from; s < from + seconds; ++s) {
            for (int a = 0; a < audioFrames; ++a)
                engine->pushAudio(
                    frameAt(cameraFps[0].first, s, static_cast<std::uint32_t>(a), FrameType::AUDIO), 0, 0);
            int most = 0;
            for (auto [cam, fps] : cameraFps)
                most = std::max(most, fps);
            for (int i = 0; i < most; ++i)
                for (auto [cam, fps] : cameraFps)
                    if (i < fps)
                        engine->pushFrame(frameAt(cam, s, static_cast<std::uint32_t>(i),
                                                  i == 0 ? FrameType::KEY : FrameType::INTER),
                                          static_cast<std::uint8_t>(cam), true, 0);
        }
    }

    void endMarker() { engine->pushFrame(Frame{}, SaveVideoMain::kEndMarker, false, 0); }

    FakeSink* sinkPtr = nullptr;
};

template <typename F>
bool waitUntil(F condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<std::int64_t> range(std::int64_t from, std::int64_t to, std::int64_t step = 1) {
    std::vector<std::int64_t> v;
    for (std::int64_t i = from; i <= to; i += step)
        v.push_back(i);
    return v;
}

TEST(SaveVideoMain, WrittenPositionsTable) {
    struct Case {
        const char* name;
        int fps, seconds;
        bool audio;
        std::vector<std::int64_t> positions;
    };
    const Case cases[] = {
        {"30 fps", 30, 2, false, range(0, 59)},        {"1 fps", 1, 3, false, {0, 30, 60}},
        {"1 fps with audio", 1, 3, true, {0, 30, 60}}, {"10 fps with audio", 10, 2, true, range(0, 57, 3)},
        {"15 fps", 15, 2, false, range(0, 58, 2)},
    };
    for (const Case& c : cases) {
        ExportRun run;
        ASSERT_TRUE(run.start(1u << 3, c.audio)) << c.name;
        run.feed(c.seconds, {{3, c.fps}}, c.audio ? 10 : 0);
        run.endMarker();
        ASSERT_TRUE(run.listener.waitEnd()) << c.name;
        EXPECT_EQ(run.listener.finishes, std::vector<int>{0}) << c.name;
        const auto files = run.sinkPtr->files();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].positions, c.positions) << c.name;
        EXPECT_TRUE(files[0].closed);
        if (c.audio) {
            EXPECT_TRUE(files[0].audioStream);
            EXPECT_EQ(files[0].audioBytes, static_cast<std::uint64_t>(c.seconds) * 16000u)
                << "exact for full seconds";
        }
    }
}

// Pictures in play order whose times leap (ahead within the range or past it, or back) are left out in
// their places, the others where their seconds put them; a second without a picture between two keeps its
// time, a longer pause of the recording does not.
TEST(SaveVideoMain, PicturesWhoseTimeLeapsAreLeftOutInTheirPlaces) {
    auto tenEach = [](std::initializer_list<int> seconds) {
        std::vector<int> v;
        for (int s : seconds)
            v.insert(v.end(), 10, s);
        return v;
    };
    auto with = [](std::vector<int> v, std::size_t at, int second) {
        v[at] = second;
        return v;
    };
    auto without = [](std::vector<std::int64_t> v, std::int64_t p) {
        v.erase(std::find(v.begin(), v.end(), p));
        return v;
    };
    auto join = [](std::vector<std::int64_t> a, const std::vector<std::int64_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<int> three = tenEach({0, 1, 2});
    const struct Case {
        const char* name;
        std::vector<int> seconds; // of each picture, in play order
        std::vector<std::int64_t> positions;
        std::uint32_t leftOut;
    } cases[] = {
        {"whole", three, range(0, 87, 3), 0},
        {"one 5 s ahead", with(three, 15, 6), without(range(0, 87, 3), 45), 1},
        {"one past the range", with(three, 15, 3600), without(range(0, 87, 3), 45), 1},
        {"the last of a second ahead", with(three, 19, 5), without(range(0, 87, 3), 57), 1},
        {"the first of a second ahead", with(three, 10, 5), without(range(0, 87, 3), 30), 1},
        {"one back", with(three, 15, 0), without(range(0, 87, 3), 45), 1},
        {"the first of a second back", with(three, 20, 0), without(range(0, 87, 3), 60), 1},
        {"a second without a picture", tenEach({0, 2}), join(range(0, 27, 3), range(60, 87, 3)), 0},
        {"ten seconds without", tenEach({0, 11}), join(range(0, 27, 3), range(330, 357, 3)), 0},
        {"a longer pause", tenEach({0, 20}), range(0, 57, 3), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportRun run;
        ASSERT_TRUE(run.start(1u, false));
        TimeRange r;
        r.begin = frameAt(0, 0, 0).time;
        r.end = frameAt(0, 100, 0).time;
        run.engine->setTimeRange(r);
        // Ticks of 20 ms (the pictures' height) from the first picture on, 5 a picture, whatever the time.
        for (std::size_t i = 0; i < c.seconds.size(); ++i)
            run.engine->pushFrame(frameAt(0, c.seconds[i], static_cast<std::uint32_t>(5 * i),
                                          i % 10 == 0 ? FrameType::KEY : FrameType::INTER),
                                  0, true, 0);
        run.endMarker();
        ASSERT_TRUE(run.listener.waitEnd());
        EXPECT_EQ(run.listener.finishes, std::vector<int>{0});
        ASSERT_EQ(run.sinkPtr->files().size(), 1u);
        EXPECT_EQ(run.sinkPtr->files()[0].positions, c.positions);
        EXPECT_EQ(run.engine->leftOut().pictures, c.leftOut);
    }
}

TEST(SaveVideoMain, TwoCamerasOfOneAndThirtyFrames) {
    ExportRun run;
    ASSERT_TRUE(run.start((1u << 0) | (1u << 5), false));
    run.feed(1, {{0, 1}, {5, 30}});
    run.endMarker();
    ASSERT_TRUE(run.listener.waitEnd());
    EXPECT_EQ(run.sinkPtr->files()[0].positions, range(0, 29));
}

TEST(SaveVideoMain, AudioStaysWithinTheSecondsEvenWhenASecondBringsTooMuch) {
    ExportRun run;
    ASSERT_TRUE(run.start(1u, true));
    run.feed(1, {{0, 5}}, 10);
    run.feed(1, {{0, 5}}, 40, 1); // four seconds of sound in one second
    run.feed(1, {{0, 5}}, 2, 2);  // a few frames, then silence
    run.endMarker();
    ASSERT_TRUE(run.listener.waitEnd());
    const auto f = run.sinkPtr->files()[0];
    EXPECT_GE(f.audioBytes, 3u * 16000u);
    EXPECT_LE(f.audioBytes, 4u * 16000u) << "never more than a second ahead, never a wrapped silence";
}

// A second with few sound frames keeps them, at its start, and silence fills the rest of it; the range's
// last second too.
TEST(SaveVideoMain, EverySoundFrameOfASecondIsWrittenHoweverFew) {
    ExportRun run;
    ASSERT_TRUE(run.start(1u, true));
    run.feed(1, {{0, 10}}, 10);
    run.feed(1, {{0, 10}}, 2, 1);
    run.feed(1, {{0, 10}}, 3, 2);
    run.endMarker();
    ASSERT_TRUE(run.listener.waitEnd());
    const auto f = run.sinkPtr->files()[0];
    ASSERT_EQ(f.pcm.size(), 3u * 16000u);
    constexpr std::size_t kFrame = 1600; // 100 ms of 8 kHz 16-bit sound
    auto silent = [&](std::size_t from, std::size_t to) {
        return std::all_of(f.pcm.begin() + static_cast<long>(from), f.pcm.begin() + static_cast<long>(to),
                           [](std::uint8_t b) { return b == 0; });
    };
    const std::vector<std::uint8_t> first(f.pcm.begin(), f.pcm.begin() + kFrame);
    ASSERT_FALSE(silent(0, kFrame));
    for (auto [second, frames] : {std::pair<std::size_t, std::size_t>{1, 2}, {2, 3}}) {
        const std::size_t at = second * 16000;
        for (std::size_t k = 0; k < frames; ++k)
            EXPECT_FALSE(silent(at + k * kFrame, at + (k + 1) * kFrame)) << second << " frame " << k;
        EXPECT_TRUE(silent(at + frames * kFrame, at + 16000)) << second;
    }
}

// The scope played for the scopes found: the first's begin to the end of the last one's last second (its
// sound after its last picture); an open end stays open.
TEST(SaveVideoMain, TheScopePlayedRunsToTheEndOfItsLastSecond) {
    const TimeRange first{frameAt(0, 0, 7).time, frameAt(0, 2, 95).time};
    const TimeRange last{frameAt(0, 4, 200).time, frameAt(0, 6, 330).time};
    const TimeRange played = SaveVideoMain::scopeToPlay(first, last);
    EXPECT_EQ(played.begin, first.begin);
    EXPECT_EQ(played.end.generation, last.end.generation);
    EXPECT_EQ(played.end.time, last.end.time);
    EXPECT_EQ(played.end.tick, 0xFFFFFFFFu);
    EXPECT_FALSE(played.end < frameAt(0, 6, 0xFFFFFFF0u, FrameType::AUDIO).time) << "sound of that second";
    EXPECT_TRUE(played.end < frameAt(0, 7, 0).time) << "the next second is not";
    TimeRange open = last;
    open.end.invalidate();
    EXPECT_FALSE(SaveVideoMain::scopeToPlay(first, open).end.isValid());
}

// The dialog keeps one engine for all its exports: each one takes its sound format from its own first
// sound frame, so a second export has its sound as the first had.
TEST(SaveVideoMain, EveryExportOfAnEngineHasItsSound) {
    ExportRun run;
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(run.start(1u, true, "/tmp/never/written" + std::to_string(n) + ".avi")) << n;
        run.feed(2, {{0, 5}}, 10);
        run.endMarker();
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard hold(run.listener.lock);
            return run.listener.finishes.size() + run.listener.errors.size() >= n + 1u;
        })) << n;
        run.engine->stop();
        const auto f = run.sinkPtr->files().back();
        EXPECT_TRUE(f.audioStream) << n;
        EXPECT_EQ(f.audioBytes, 2u * 16000u) << n;
        EXPECT_EQ(run.engine->soundLoss(), SaveVideoMain::SoundLoss::None) << n;
    }
    EXPECT_EQ(run.listener.finishes, (std::vector<int>{0, 0, 0}));
}

TEST(SaveVideoMain, LateAudioEndsWithTheTrackSwitchedOff) {
    SinkScript s;
    s.audioLateAfter = 0;
    ExportRun run(s);
    ASSERT_TRUE(run.start(1u, true));
    run.feed(1, {{0, 5}});
    run.feed(1, {{0, 5}}, 10, 1); // the sound starts after the first second's pictures
    run.endMarker();
    ASSERT_TRUE(run.listener.waitEnd());
    EXPECT_EQ(run.listener.finishes, std::vector<int>{4});
    EXPECT_TRUE(run.sinkPtr->files()[0].audioLate);
    EXPECT_EQ(run.sinkPtr->files()[0].positions.size(), 10u) << "the pictures go on (five a second)";
}

// No picture of the export's cameras reached the writer: the file goes and the end says so, whatever
// else came (frames that only rebuild, sound, other cameras).
TEST(SaveVideoMain, NoPictureEndsWithNoPictureAndNoFile) {
    struct Case {
        const char* name;
        bool audio;
        std::function<void(ExportRun&)> feed;
    };
    const Case cases[] = {
        {"nothing", false, [](ExportRun&) {}},
        {"nothing, sound asked for", true, [](ExportRun&) {}},
        {"only rebuilding frames", false,
         [](ExportRun& r) {
             for (std::uint32_t i = 0; i < 5; ++i)
                 r.engine->pushFrame(frameAt(0, 0, i), 0, false, 0);
         }},
        {"only sound", true,
         [](ExportRun& r) {
             for (std::uint32_t i = 0; i < 10; ++i)
                 r.engine->pushAudio(frameAt(0, 0, i, FrameType::AUDIO), 0, 0);
         }},
        {"only another camera", false,
         [](ExportRun& r) {
             r.feed(2, {{1, 5}});
         }},
    };
    for (const Case& c : cases) {
        testkit::TempDir dir;
        const std::string path = dir.file("empty.avi").string();
        ExportRun run;
        ASSERT_TRUE(run.start(1u, c.audio, path)) << c.name;
        ASSERT_TRUE(std::filesystem::exists(path)) << c.name;
        c.feed(run);
        run.endMarker();
        ASSERT_TRUE(run.listener.waitEnd()) << c.name;
        EXPECT_EQ(run.listener.finishes, std::vector<int>{SaveVideoMain::kNoPicture}) << c.name;
        EXPECT_TRUE(run.listener.errors.empty()) << c.name;
        EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
    }
}

// What the end can say of sound asked for: none came, it could not be stored, or it is there.
TEST(SaveVideoMain, SoundAskedForAndMissingIsKnownAtTheEnd) {
    struct Case {
        const char* name;
        bool audio;
        std::int64_t lateAfter;
        int audioFrames; // a second, for camera 0
        int finish;
        SaveVideoMain::SoundLoss loss;
    };
    using L = SaveVideoMain::SoundLoss;
    const Case cases[] = {
        {"not asked for", false, -1, 10, 0, L::None},
        {"asked for, none recorded", true, -1, 0, 0, L::NoneRecorded},
        {"asked for, after the header", true, 0, 10, 4, L::NotStored},
        {"asked for and written", true, -1, 10, 0, L::None},
    };
    for (const Case& c : cases) {
        SinkScript s;
        s.audioLateAfter = c.lateAfter;
        ExportRun run(s);
        ASSERT_TRUE(run.start(1u, c.audio)) << c.name;
        // A late stream: the sound starts after the first second's pictures.
        run.feed(1, {{0, 5}}, c.lateAfter >= 0 ? 0 : c.audioFrames);
        run.feed(1, {{0, 5}}, c.audioFrames, 1);
        run.endMarker();
        ASSERT_TRUE(run.listener.waitEnd()) << c.name;
        EXPECT_EQ(run.listener.finishes, std::vector<int>{c.finish}) << c.name;
        run.engine->stop();
        EXPECT_EQ(run.engine->soundLoss(), c.loss) << c.name;
    }
}

// The range's first sound frame, handed over before the play, gives the file its audio stream before
// the first picture: sound that starts seconds into the range is in the file, with silence before it.
TEST(SaveVideoMain, TheRangesFirstSoundMakesTheAudioStreamBeforeAnyPicture) {
    SinkScript s;
    s.audioLateAfter = 0; // any picture written first makes the stream late
    ExportRun run(s);
    ASSERT_TRUE(run.start(1u, true));
    run.engine->expectSound(frameAt(0, 3, 0, FrameType::AUDIO));
    run.feed(3, {{0, 5}});
    run.feed(2, {{0, 5}}, 10, 3);
    run.endMarker();
    ASSERT_TRUE(run.listener.waitEnd());
    EXPECT_EQ(run.listener.finishes, std::vector<int>{0});
    const auto f = run.sinkPtr->files()[0];
    EXPECT_TRUE(f.audioStream);
    EXPECT_FALSE(f.audioLate);
    EXPECT_GE(f.audioBytes, 5u * 16000u) << "silence for the first three seconds, then the sound";
    EXPECT_LE(f.audioBytes, 6u * 16000u);
    run.engine->stop();
    EXPECT_EQ(run.engine->soundLoss(), SaveVideoMain::SoundLoss::None);
}

// The limit is kept before each picture: the picture that would pass it opens the next file, which
// starts with that second (no file is ever above the limit).
TEST(SaveVideoMain, SplitBeforeThePictureThatWouldPassTheLimit) {
    ExportRun run;
    ASSERT_TRUE(run.start(1u, false));
    run.engine->setSizeLimit(45000); // 30 pictures of 1,000 bytes a second
    run.feed(5, {{0, 30}});
    run.endMarker();
    ASSERT_TRUE(run.listener.waitEnd());
    EXPECT_EQ(run.listener.finishes, std::vector<int>{0});
    const auto files = run.sinkPtr->files();
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].path, "/tmp/never/written.avi");
    EXPECT_EQ(files[1].path, "/tmp/never/written_01.avi");
    EXPECT_EQ(files[3].path, "/tmp/never/written_03.avi");
    EXPECT_EQ(files[0].positions, range(0, 44)) << "a second and a half: the 46th picture would pass";
    EXPECT_EQ(files[1].positions, range(0, 44));
    EXPECT_EQ(files[2].positions, range(0, 44));
    EXPECT_EQ(files[3].positions, range(0, 14));
    for (const auto& f : files) {
        EXPECT_TRUE(f.closed);
        EXPECT_LE(f.bytes, 45000u) << f.path;
    }
}

// With sound, the limit holds for the sound too: a file that has no room for its second's sound ends
// there, and the next file starts with the next second and its sound.
TEST(SaveVideoMain, SplitWithSoundKeepsEveryFileWithinTheLimit) {
    ExportRun run;
    ASSERT_TRUE(run.start(1u, true));
    run.engine->setSizeLimit(60000); // a second: 30,000 bytes of pictures and 16,000 of sound
    run.feed(6, {{0, 30}}, 10);
    run.endMarker();
    ASSERT_TRUE(run.listener.waitEnd());
    EXPECT_EQ(run.listener.finishes, std::vector<int>{0});
    const auto files = run.sinkPtr->files();
    ASSERT_GE(files.size(), 3u);
    std::size_t pictures = 0;
    for (const auto& f : files) {
        EXPECT_LE(f.bytes, 60000u) << f.path;
        EXPECT_TRUE(f.audioStream) << f.path;
        EXPECT_LE(f.audioBytes, 16000u * (f.positions.size() / 30 + 1)) << f.path;
        ASSERT_FALSE(f.positions.empty());
        EXPECT_EQ(f.positions.front(), 0);
        pictures += f.positions.size();
    }
    EXPECT_GE(pictures, 6u * 30u);
}

TEST(SaveVideoMain, LimitWithoutSplittingEndsWithOne) {
    ExportRun run;
    ASSERT_TRUE(run.start(1u, false));
    run.engine->setSizeLimit(45000);
    run.engine->setSplitFiles(false);
    run.feed(5, {{0, 30}});
    ASSERT_TRUE(run.listener.waitEnd());
    EXPECT_EQ(run.listener.finishes, std::vector<int>{1});
    ASSERT_EQ(run.sinkPtr->files().size(), 1u);
    EXPECT_EQ(run.sinkPtr->files()[0].positions, range(0, 44)) << "never past the limit";
}

TEST(SaveVideoMain, FreeSpaceAtTheBoundary) {
    for (std::uint64_t space : {2047999ull, 2048000ull}) {
        ExportRun run;
        run.space = space;
        ASSERT_TRUE(run.start(1u, false));
        run.feed(3, {{0, 2}});
        run.endMarker();
        ASSERT_TRUE(run.listener.waitEnd());
        EXPECT_EQ(run.listener.finishes, std::vector<int>{space < 2048000 ? 2 : 0}) << space;
    }
}

// A failed write tells its cause: a full disk ends with 2 ("not sufficient space"); any other failure
// is an error with its code and the file's name. What the close kept is there for the message.
TEST(SaveVideoMain, AFailedWriteBelowTheLimitTellsItsCause) {
    for (int cause : {-28, -5, -30}) { // ENOSPC, EIO, EROFS
        SCOPED_TRACE(cause);
        SinkScript s;
        s.failWriteAt = 10;
        s.closeError = cause;
        ExportRun run(s);
        ASSERT_TRUE(run.start(1u, false));
        run.feed(3, {{0, 30}});
        run.endMarker();
        ASSERT_TRUE(run.listener.waitEnd());
        if (cause == -28) {
            EXPECT_EQ(run.listener.finishes, std::vector<int>{2});
            EXPECT_TRUE(run.listener.errors.empty());
        } else {
            EXPECT_TRUE(run.listener.finishes.empty());
            EXPECT_EQ(run.listener.errors, std::vector<int>{ArkSaverException::kUnknown});
            EXPECT_EQ(run.listener.errorCauses, std::vector<int>{cause});
            EXPECT_EQ(run.listener.errorPaths, std::vector<std::string>{"/tmp/never/written.avi"});
        }
        EXPECT_EQ(run.sinkPtr->files().size(), 1u);
        run.engine->stop();
        EXPECT_EQ(run.engine->lastClosed().kind, ClosedFile::Partial);
        EXPECT_NEAR(run.engine->lastClosed().seconds, 10.0 / 30.0, 1e-9);
    }
}

// Stop with the partial file kept: the close's result is kept for the dialog; stop without keeping
// discards the open file instead of closing it.
TEST(SaveVideoMain, StopKeepsOrDiscardsAndTellsTheClose) {
    for (bool keep : {true, false}) {
        SinkScript s;
        s.failClose = true;
        s.closeError = -5;
        ExportRun run(s);
        ASSERT_TRUE(run.start(1u, false));
        run.feed(2, {{0, 30}});
        ASSERT_TRUE(waitUntil([&] { return run.sinkPtr->files()[0].positions.size() >= 30; }));
        run.engine->stop(keep);
        const auto f = run.sinkPtr->files()[0];
        EXPECT_EQ(f.closed, keep);
        EXPECT_EQ(f.discarded, !keep);
        EXPECT_EQ(run.engine->lastClosed().error, keep ? -5 : 0);
        EXPECT_EQ(run.engine->lastClosed().kind, keep ? ClosedFile::Complete : ClosedFile::Removed);
    }
}

TEST(SaveVideoMain, AFailedWriteAboveTheLimitIsLeftToTheSizeCheck) {
    SinkScript s;
    s.failWriteAt = 50; // in the second second, past the 45,000-byte limit
    ExportRun run(s);
    ASSERT_TRUE(run.start(1u, false));
    run.engine->setSizeLimit(45000);
    run.feed(3, {{0, 30}});
    run.endMarker();
    ASSERT_TRUE(run.listener.waitEnd());
    // The file whose write failed could not be completed: that is reported, not "finished".
    EXPECT_EQ(run.listener.errors, std::vector<int>{ArkSaverException::kUnknown});
    EXPECT_TRUE(run.listener.finishes.empty());
}

TEST(SaveVideoMain, AFailedSplitOpenIsAnErrorWithoutFinished) {
    SinkScript s;
    s.failOpenAt = 1;
    ExportRun run(s);
    ASSERT_TRUE(run.start(1u, false));
    run.engine->setSizeLimit(10000);
    run.feed(3, {{0, 30}});
    run.endMarker();
    ASSERT_TRUE(run.listener.waitEnd());
    EXPECT_EQ(run.listener.errors, std::vector<int>{ArkSaverException::kOpenFailed});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(run.listener.finishes.empty());
    EXPECT_FALSE(run.engine->isRunning());
}

TEST(SaveVideoMain, AFailedCloseIsAFailureNeverFinished) {
    for (int code : {-5, -28}) {
        SinkScript s;
        s.failClose = true;
        s.closeError = code;
        ExportRun run(s);
        ASSERT_TRUE(run.start(1u, false));
        run.feed(1, {{0, 3}});
        run.endMarker();
        ASSERT_TRUE(run.listener.waitEnd());
        if (code == -28)
            EXPECT_EQ(run.listener.finishes, std::vector<int>{2}) << "a full disk";
        else
            EXPECT_EQ(run.listener.errors, std::vector<int>{ArkSaverException::kUnknown});
    }
}

TEST(SaveVideoMain, FirstFileThatCannotOpenFailsTheStart) {
    SinkScript s;
    s.failOpenAt = 0;
    ExportRun run(s);
    EXPECT_FALSE(run.start(1u, false));
    EXPECT_EQ(run.listener.errors, std::vector<int>{ArkSaverException::kOpenFailed});
    EXPECT_FALSE(run.engine->isAccepting());
    ExportRun none;
    EXPECT_FALSE(none.start(0, false)) << "no camera";
}

TEST(SaveVideoMain, AStopWhileThePlayerWaitsOnAFullQueueReturns) {
    ExportRun run;
    ASSERT_TRUE(run.start(1u, false));
    // The writer is held inside its first second, so the queue's bound holds.
    run.sinkPtr->holdWrites = true;
    run.feed(1, {{0, 30}});
    // The next second opens once enough of its pictures tell it is no leap.
    run.feed(1, {{0, 1 + FrameTracker::leapLookahead}}, 0, 1);
    ASSERT_TRUE(waitUntil([&] { return run.sinkPtr->holding.load(); }));
    std::atomic<bool> done{false};
    std::thread player([&] {
        run.feed(5, {{0, 30}}, 0, 2);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done.load()) << "held back by the full queue";
    const auto t0 = std::chrono::steady_clock::now();
    std::thread stopper([&] { run.engine->stop(); });
    player.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3))
        << "the wait ends with the stop";
    run.sinkPtr->holdWrites = false;
    stopper.join();
    EXPECT_FALSE(run.engine->pushFrame(frameAt(0, 30, 0), 0, true, 0)) << "given up after a stop";
}

TEST(SaveVideoMain, APushGivesUpWhenThePlayerIsAskedToStop) {
    ExportRun run;
    ASSERT_TRUE(run.start(1u, false));
    std::atomic<bool> stopAsked{false};
    run.engine->setStopCheck([&] { return stopAsked.load(); });
    run.sinkPtr->holdWrites = true;
    run.feed(1, {{0, 30}});
    // The next second opens once enough of its pictures tell it is no leap.
    run.feed(1, {{0, 1 + FrameTracker::leapLookahead}}, 0, 1);
    ASSERT_TRUE(waitUntil([&] { return run.sinkPtr->holding.load(); }));
    std::atomic<int> refused{0};
    std::thread player([&] {
        for (int s2 = 2; s2 < 20 && !refused; ++s2)
            for (int i = 0; i < 30; ++i)
                if (!run.engine->pushFrame(frameAt(0, s2, static_cast<std::uint32_t>(i)), 0, true, 0)) {
                    ++refused;
                    break;
                }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(refused.load(), 0) << "still waiting for room";
    stopAsked = true;
    player.join();
    EXPECT_EQ(refused.load(), 1);
    run.sinkPtr->holdWrites = false;
    run.engine->stop();
}

// The clip could not be read further: what was taken is written and kept, the end says so (never
// "complete"), and the Player's later frames are refused. Without a picture the file goes, an older file
// of its name staying.
TEST(SaveVideoMain, ASourceThatFailsEndsWithWhatWasReadKept) {
    for (int seconds : {2, 0}) {
        SCOPED_TRACE(seconds);
        testkit::TempDir dir;
        const std::string path = dir.file("cut.avi").string();
        ExportRun run;
        ASSERT_TRUE(run.start(1u, false, path));
        run.feed(seconds, {{0, 10}});
        run.engine->sourceFailed();
        EXPECT_FALSE(run.engine->pushFrame(frameAt(0, seconds, 0), 0, true, 0)) << "refused after it";
        ASSERT_TRUE(run.listener.waitEnd());
        EXPECT_EQ(run.listener.finishes, std::vector<int>{SaveVideoMain::kSourceFailed});
        EXPECT_TRUE(run.listener.errors.empty());
        run.engine->stop();
        const auto files = run.sinkPtr->files();
        ASSERT_EQ(files.size(), 1u);
        if (seconds == 0) {
            EXPECT_TRUE(files[0].discarded);
            EXPECT_FALSE(std::filesystem::exists(path));
            continue;
        }
        EXPECT_TRUE(files[0].closed);
        EXPECT_EQ(files[0].positions, range(0, 57, 3)) << "both seconds, 10 pictures each";
        EXPECT_EQ(run.engine->lastClosed().kind, ClosedFile::Complete);
    }
}

// While held (a question about stopping is open) the writer writes nothing and does not end; released,
// it goes on to its end. A stop ends a held export at once, without a report.
TEST(SaveVideoMain, AHeldWriterWaitsAndAStopEndsIt) {
    for (bool release : {true, false}) {
        SCOPED_TRACE(release ? "released" : "stopped");
        ExportRun run;
        ASSERT_TRUE(run.start(1u, false));
        run.engine->hold(true);
        std::thread player([&] {
            run.feed(3, {{0, 10}});
            run.endMarker();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(run.sinkPtr->files()[0].positions.empty()) << "nothing written while held";
        {
            std::lock_guard hold(run.listener.lock);
            EXPECT_TRUE(run.listener.finishes.empty() && run.listener.errors.empty()) << "no end while held";
        }
        if (release) {
            run.engine->hold(false);
            player.join();
            ASSERT_TRUE(run.listener.waitEnd());
            EXPECT_EQ(run.listener.finishes, std::vector<int>{0});
            EXPECT_EQ(run.sinkPtr->files()[0].positions.size(), 30u);
            continue;
        }
        const auto t0 = std::chrono::steady_clock::now();
        run.engine->stop();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
        player.join();
        std::lock_guard hold(run.listener.lock);
        EXPECT_TRUE(run.listener.finishes.empty() && run.listener.errors.empty());
    }
}

// A stop inside a second: the file ends with the last picture written (its header's length and the kept
// file's seconds are what it holds), not at the end of the second it was cut in; an export that ends by
// itself lasts to the end of its last second.
TEST(SaveVideoMain, AStopInsideASecondEndsTheFileWithItsLastPicture) {
    SinkScript script;
    script.holdFromWrite = 65; // inside the third second
    ExportRun run(script);
    ASSERT_TRUE(run.start(1u, false));
    std::thread player([&] {
        run.feed(4, {{0, 30}});
        run.endMarker();
    });
    ASSERT_TRUE(waitUntil([&] { return run.sinkPtr->holding.load(); }));
    std::thread stopper([&] { run.engine->stop(); });
    ASSERT_TRUE(waitUntil([&] { return !run.engine->isRunning(); }));
    run.sinkPtr->holdWrites = false;
    stopper.join();
    player.join();
    const auto files = run.sinkPtr->files();
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files[0].positions.size(), 66u);
    EXPECT_EQ(files[0].videoEnd, files[0].positions.back() + 1);

    ExportRun whole;
    ASSERT_TRUE(whole.start(1u, false));
    whole.feed(2, {{0, 10}});
    whole.endMarker();
    ASSERT_TRUE(whole.listener.waitEnd());
    EXPECT_EQ(whole.sinkPtr->files()[0].videoEnd, 60);
}

// The tests' gate on the writer's second-written hook: with a gate file that holds 1, the writer stops after
// its first second for as long as the file is there (nothing more is written, no end comes); removed, the
// export goes on to its end; a stop ends a gated export at once, without a report. Without the file it is
// open.
TEST(SaveVideoMain, TheGateHoldsTheWriterAfterItsSecondUntilItsFileGoes) {
    testkit::TempDir dir;
    const std::string gate = dir.file("gate").string();
    testkit::setWriterGate(gate);
    for (const char* how : {"released", "stopped", "no file"}) {
        SCOPED_TRACE(how);
        const bool shut = std::string(how) != "no file";
        if (shut)
            std::ofstream(gate) << 1;
        ExportRun run;
        ASSERT_TRUE(run.start(1u, false));
        std::thread player([&] {
            run.feed(3, {{0, 10}});
            run.endMarker();
        });
        if (!shut) {
            player.join();
            ASSERT_TRUE(run.listener.waitEnd());
            EXPECT_EQ(run.listener.finishes, std::vector<int>{0});
            EXPECT_EQ(run.sinkPtr->files()[0].positions.size(), 30u);
            continue;
        }
        // The first second is written and told; the writer then waits at the gate.
        ASSERT_TRUE(waitUntil([&] { return testkit::writerHeldAt() == 1; }));
        EXPECT_EQ(run.sinkPtr->files()[0].positions, range(0, 27, 3)) << "only the first second";
        {
            std::lock_guard hold(run.listener.lock);
            EXPECT_EQ(run.listener.seconds, std::vector<std::uint32_t>{1});
            EXPECT_TRUE(run.listener.finishes.empty() && run.listener.errors.empty()) << "no end at the gate";
        }
        if (std::string(how) == "released") {
            std::filesystem::remove(gate);
            player.join();
            ASSERT_TRUE(run.listener.waitEnd());
            EXPECT_EQ(run.listener.finishes, std::vector<int>{0});
            EXPECT_EQ(run.sinkPtr->files()[0].positions.size(), 30u);
            continue;
        }
        run.engine->stop();
        player.join();
        std::filesystem::remove(gate);
        std::lock_guard hold(run.listener.lock);
        EXPECT_TRUE(run.listener.finishes.empty() && run.listener.errors.empty());
        EXPECT_EQ(run.sinkPtr->files()[0].positions.size(), 10u);
    }
    testkit::setWriterGate("");
}

// Only an export that splits replaces the members of an older series of its name, of any number, and a
// member is only what a split names: an export without splitting leaves "day_01.avi", and no export
// touches "day_001.avi".
TEST(SaveVideoMain, OnlyASplitExportReplacesAnOlderSeries) {
    for (bool split : {false, true}) {
        SCOPED_TRACE(split ? "split" : "no split");
        testkit::TempDir dir;
        for (const char* f : {"day_01.avi", "day_02.avi", "day_100.avi", "day_2024.avi", "day_001.avi"})
            testkit::writeFile(dir.file(f), {1});
        ExportRun run;
        ASSERT_TRUE(run.start(1u, false, dir.file("day.avi").string()));
        run.engine->setSplitFiles(split);
        run.feed(2, {{0, 10}});
        run.endMarker();
        ASSERT_TRUE(run.listener.waitEnd());
        run.engine->stop();
        EXPECT_EQ(std::filesystem::exists(dir.file("day_01.avi")), !split);
        EXPECT_EQ(std::filesystem::exists(dir.file("day_02.avi")), !split);
        EXPECT_EQ(std::filesystem::exists(dir.file("day_100.avi")), !split);
        EXPECT_EQ(std::filesystem::exists(dir.file("day_2024.avi")), !split);
        EXPECT_TRUE(std::filesystem::exists(dir.file("day_001.avi")));
    }
}

TEST(SaveVideoMain, ProgressAndAZeroSpan) {
    ExportRun run;
    ASSERT_TRUE(run.start(1u, false));
    TimeRange same;
    same.begin = same.end = frameAt(0, 0, 0).time;
    run.engine->setTimeRange(same);
    run.feed(3, {{0, 1}});
    run.endMarker();
    ASSERT_TRUE(run.listener.waitEnd());
    std::lock_guard hold(run.listener.lock);
    EXPECT_EQ(run.listener.percents, std::vector<int>{100});
    EXPECT_EQ(run.listener.seconds, (std::vector<std::uint32_t>{1, 2}));
}

TEST(SaveVideoMain, ChannelsOutsideTheMaskOrAbove31AreIgnored) {
    ExportRun run;
    ASSERT_TRUE(run.start(1u, true));
    Frame f = frameAt(0, 0, 0);
    EXPECT_TRUE(run.engine->pushFrame(f, 40, true, 0));
    EXPECT_TRUE(run.engine->pushFrame(f, 1, true, 0));
    Frame a = frameAt(0, 0, 0, FrameType::AUDIO);
    a.audioChannel = 200;
    run.engine->pushAudio(a, 0, 0);
    a.audioChannel = 33;
    run.engine->pushAudio(a, 0, 0);
    run.endMarker();
    ASSERT_TRUE(run.listener.waitEnd());
    EXPECT_TRUE(run.sinkPtr->files()[0].positions.empty());
}

} // namespace

// The export's Player reports to the pipeline's listener with the export's sink: only the play with sound
// reaches the engine, marked frames never do, audio only when chosen; nothing found tells the owner, leaving
// the scope ends the export, and an ended export makes the listener give frames up.
TEST(ExportPipelineSink, ThePlayersReportsReachTheEngineByTheExportsRules) {
    struct Owner : ExportListenerOwner {
        int told = 0;
        void nothingToPlay() override { ++told; }
    };
    for (bool audio : {false, true}) {
        ExportRun run;
        ASSERT_TRUE(run.start(1u << 3, true));
        Owner owner;
        ExportPipelineSink sink(*run.engine, owner);
        sink.setIncludeAudio(audio);
        PipelineListener listener(sink);
        auto second = [&](int s, bool marked) {
            for (int a = 0; a < 10; ++a)
                EXPECT_TRUE(
                    listener.frame(frameAt(3, s, static_cast<std::uint32_t>(a), FrameType::AUDIO), true, 0));
            EXPECT_TRUE(listener.frame(frameAt(3, s, 0), true, 0));
            for (std::uint32_t i = 1; marked && i < 30; ++i) {
                Frame f = frameAt(3, s, i, FrameType::INTER);
                (i % 2 ? f.indexBad : f.dataBad) = true;
                EXPECT_TRUE(listener.frame(f, true, 0)) << "passed over";
            }
        };
        listener.commandBegin(Player::cmdFirst);
        second(0, false); // the first frame's picture: not exported
        listener.commandEnd(Player::cmdFirst);
        listener.commandBegin(Player::cmdPlayWithSound);
        for (int s = 0; s < 3; ++s)
            second(s, s == 1);
        listener.notFound(Spot(), 0);
        EXPECT_EQ(owner.told, 1);
        listener.outOfScope(PlayerListener::END_PLAYED);
        ASSERT_TRUE(run.listener.waitEnd()) << audio;
        EXPECT_EQ(run.listener.finishes, std::vector<int>{0});
        const auto files = run.sinkPtr->files();
        ASSERT_EQ(files.size(), 1u);
        // One picture a second, each at its second's start, with its sound.
        EXPECT_EQ(files[0].positions, (std::vector<std::int64_t>{0, 30, 60}));
        EXPECT_EQ(files[0].audioBytes, audio ? 3u * 16000u : 0u)
            << "the sound reaches the engine only when chosen";
        EXPECT_FALSE(listener.frame(frameAt(3, 4, 0), true, 0)) << "the ended export gives the frame up";
    }
}
