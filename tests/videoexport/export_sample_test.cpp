// Whole exports of make-sample clips through the export's own Player, the engine and the real AVI writer,
// checked with ffprobe, ffmpeg's clean decode, the RIFF walker and ffmpeg's decode of each camera.
#include "display/CellFit.h"
#include "videoexport/PseudoScreen.h"

#include "support/ExportTestKit.h"
#include "support/SampleExport.h"
#include "support/SoundOracle.h"

#include "testkit/TestFiles.h"
#include "testkit/playback/ClipSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <numeric>
#include <sstream>

using namespace Vorel;
using namespace exporttest;

namespace {

std::string field(const std::string& file, int stream, const std::string& name) {
    std::string v = capture("ffprobe -v error -select_streams " + std::to_string(stream) +
                            " -show_entries stream=" + name + ":stream_tags=title -of default=nw=1:nk=1 " +
                            shellQuoted(file));
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r'))
        v.pop_back();
    return v;
}

std::vector<long> pictureDts(const std::string& file) {
    std::vector<long> dts;
    std::istringstream in(
        capture("ffprobe -v error -select_streams v:0 -show_entries packet=dts,size -of csv=p=0 " +
                shellQuoted(file)));
    std::string line;
    while (std::getline(in, line)) {
        long d = 0, size = 0;
        if (std::sscanf(line.c_str(), "%ld,%ld", &d, &size) == 2 && size > 0)
            dts.push_back(d);
    }
    return dts;
}

std::string riff(const std::string& file) {
    return capture("python3 " + shellQuoted(std::string(REEL_SOURCE_DIR) + "/tests/platform/avi_riff.py") +
                   " " + shellQuoted(file));
}

std::vector<std::uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

double psnr(const std::vector<std::uint8_t>& a, std::size_t aStride, const std::vector<std::uint8_t>& b,
            std::size_t bStride, int x0, int y0, int w, int h, int bx0, int by0) {
    double se = 0;
    long n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) {
            const int d =
                a[static_cast<std::size_t>(y0 + y) * aStride + static_cast<std::size_t>(x0 * 3 + x)] -
                b[static_cast<std::size_t>(by0 + y) * bStride + static_cast<std::size_t>(bx0 * 3 + x)];
            se += d * d;
            ++n;
        }
    const double mse = se / static_cast<double>(n);
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST(ExportSample, FourCamerasRawGridMatchesFfmpegsDecodeOfEachCamera) {
    testkit::TempDir dir;
    const std::string clip = dir.file("four.zvd").string();
    ASSERT_EQ(makeSample(clip,
                         "--cameras 4 --codec mpeg4,h264,jpeg,mljpeg --seconds 3 --fps 10 --size 352x288 "
                         "--audio none"),
              "");
    SampleExportRequest rq;
    rq.clip = clip;
    rq.target = dir.file("four.avi").string();
    rq.cameras = 0xF;
    const SampleExportResult r = runSampleExport(rq);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.finishes, std::vector<int>{0});
    EXPECT_TRUE(r.errors.empty());
    ASSERT_EQ(r.streams.size(), 4u);

    EXPECT_EQ(field(rq.target, 0, "codec_name"), "rawvideo\nORB_Video_Stream");
    EXPECT_EQ(field(rq.target, 0, "r_frame_rate"), "30/1\nORB_Video_Stream");
    EXPECT_EQ(decodeErrors(rq.target), "");
    // Pictures at strictly increasing positions from 0, within the three seconds' 90 positions.
    const auto dts = pictureDts(rq.target);
    ASSERT_GE(dts.size(), 20u);
    EXPECT_EQ(dts.front(), 0);
    EXPECT_TRUE(std::adjacent_find(dts.begin(), dts.end(), [](long a, long b) { return b <= a; }) ==
                dts.end());
    EXPECT_LT(dts.back(), 90);
    const std::string walk = riff(rq.target);
    EXPECT_NE(walk.find("strn.0 ORB_Video_Stream"), std::string::npos) << walk;
    EXPECT_NE(walk.find("strf.0 vids 320 240 1 24"), std::string::npos) << walk;

    // The last picture holds every camera's last frame; ffmpeg decodes each camera's stream and scales
    // its last picture to the cell's picture rectangle.
    const std::string lastPicture = dir.file("last.bgr").string();
    ASSERT_EQ(capture("ffmpeg -nostdin -v error -sseof -0.2 -i " + shellQuoted(rq.target) +
                          " -f rawvideo -pix_fmt bgr24 -y " + shellQuoted(lastPicture),
                      true),
              "");
    auto ours = readAll(lastPicture);
    ASSERT_GE(ours.size(), 320u * 240u * 3u);
    ours.erase(ours.begin(), ours.end() - 320 * 240 * 3);
    savevideo::PseudoScreen layout;
    ASSERT_TRUE(layout.setup(0xF, nullptr, 320, 240, Rect{}, true, false, false));
    for (const auto& [camera, stream] : r.streams) {
        const std::string es = dir.file("cam" + std::to_string(camera)).string();
        testkit::writeFile(es, stream.bytes);
        const Rect target =
            fitPictureRect(stream.height, stream.width, layout.cellRect(layout.cellOfCamera(camera)), false);
        const std::string ref = es + ".bgr";
        const std::string err = capture(
            "ffmpeg -nostdin -v error -f " + stream.format + " -i " + shellQuoted(es) +
                " -vf scale=" + std::to_string(target.width()) + ":" + std::to_string(target.height()) +
                ":flags=bilinear -f rawvideo -pix_fmt bgr24 -y " + shellQuoted(ref),
            true);
        auto want = readAll(ref);
        const std::size_t one = static_cast<std::size_t>(target.width() * target.height() * 3);
        ASSERT_GE(want.size(), one) << camera << err;
        want.erase(want.begin(), want.end() - static_cast<long>(one));
        // Inside the picture, below the title and above the time.
        const int inset = 4, top = 18;
        const int h = std::min(target.height() - top - inset, 240 - 20 - target.top - top);
        const double db =
            psnr(ours, 320 * 3, want, static_cast<std::size_t>(target.width()) * 3, target.left + inset,
                 target.top + top, target.width() - 2 * inset, h, inset, top);
        std::fprintf(stderr, "camera %d (%s) against ffmpeg: %.1f dB\n", camera, stream.format.c_str(), db);
        EXPECT_GT(db, 25.0) << "camera " << camera << " (" << stream.format << ")";
    }
}

TEST(ExportSample, OneCameraWithSoundInMjpeg) {
    testkit::TempDir dir;
    const std::string clip = dir.file("one.zvd").string();
    ASSERT_EQ(makeSample(clip, "--cameras 1 --codec h264 --seconds 4 --fps 5 --size 352x288 --audio ulaw"),
              "");
    SampleExportRequest rq;
    rq.clip = clip;
    rq.target = dir.file("one.avi").string();
    rq.cameras = 0x1;
    rq.audio = true;
    rq.compressor = codec::AviCompressor::Mjpeg;
    rq.width = 640;
    rq.height = 480;
    const SampleExportResult r = runSampleExport(rq);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.finishes, std::vector<int>{0});
    EXPECT_EQ(field(rq.target, 0, "codec_tag_string"), "MJPG\nORB_Video_Stream");
    EXPECT_EQ(field(rq.target, 1, "codec_name"), "pcm_s16le");
    const long rate = std::stol(field(rq.target, 1, "sample_rate"));
    EXPECT_GT(rate, 0);
    EXPECT_EQ(decodeErrors(rq.target), "");
    const long bytes = std::stol(capture("ffmpeg -nostdin -v error -i " + shellQuoted(rq.target) +
                                         " -map 0:a -f s16le -ac 1 - | wc -c"));
    const long seconds = 4;
    EXPECT_GE(bytes / 2, seconds * rate);
    EXPECT_LE(bytes / 2, seconds * rate + rate);
    const auto dts = pictureDts(rq.target);
    ASSERT_FALSE(dts.empty());
    EXPECT_EQ(dts.front(), 0) << "the first picture also at 0, with the sound";
}

TEST(ExportSample, SplitFilesEachDecodeAlone) {
    testkit::TempDir dir;
    const std::string clip = dir.file("split.zvd").string();
    ASSERT_EQ(
        makeSample(clip, "--cameras 2 --codec mpeg4,jpeg --seconds 6 --fps 10 --size 352x288 --audio none"),
        "");
    SampleExportRequest rq;
    rq.clip = clip;
    rq.target = dir.file("day.avi").string();
    rq.cameras = 0x3;
    rq.compressor = codec::AviCompressor::H264;
    rq.sizeLimit = 60000;
    const SampleExportResult r = runSampleExport(rq);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.finishes, std::vector<int>{0});
    std::vector<std::string> files = {rq.target};
    for (int n = 1; n < 100; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "day_%02d.avi", n);
        if (!std::filesystem::exists(dir.file(name)))
            break;
        files.push_back(dir.file(name).string());
    }
    EXPECT_GE(files.size(), 2u);
    for (const auto& f : files) {
        EXPECT_EQ(decodeErrors(f), "") << f;
        EXPECT_EQ(field(f, 0, "codec_tag_string"), "H264\nORB_Video_Stream") << f;
        const auto dts = pictureDts(f);
        ASSERT_FALSE(dts.empty()) << f;
        EXPECT_EQ(dts.front(), 0) << f;
        EXPECT_TRUE(std::is_sorted(dts.begin(), dts.end())) << f;
    }
}

// A split export with sound over an older, longer series of the same name: every file stays within the
// limit and decodes alone with its sound; the older members are replaced in place and those beyond the
// new series are gone, so the two series never interleave; no temporary file is left.
TEST(ExportSample, SplitWithSoundWithinTheLimitReplacesAnOlderSeries) {
    testkit::TempDir dir;
    const std::string clip = dir.file("snd.zvd").string();
    ASSERT_EQ(makeSample(clip, "--cameras 1 --codec jpeg --seconds 6 --fps 10 --size 352x288 --audio ulaw"),
              "");
    const std::vector<std::uint8_t> old(5000, 0x4F);
    testkit::writeFile(dir.file("day.avi"), old);
    for (int n = 1; n <= 30; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "day_%02d.avi", n);
        testkit::writeFile(dir.file(name), old);
    }
    testkit::writeFile(dir.file("day_x.avi"), old);
    SampleExportRequest rq;
    rq.clip = clip;
    rq.target = dir.file("day.avi").string();
    rq.cameras = 0x1;
    rq.audio = true;
    rq.compressor = codec::AviCompressor::Mjpeg;
    rq.sizeLimit = 200000;
    const SampleExportResult r = runSampleExport(rq);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.finishes, std::vector<int>{0});
    std::vector<std::string> files = {rq.target};
    int n = 1;
    for (; n <= 30; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "day_%02d.avi", n);
        if (!std::filesystem::exists(dir.file(name)) || readAll(dir.file(name).string()) == old)
            break;
        files.push_back(dir.file(name).string());
    }
    EXPECT_GE(files.size(), 3u);
    for (; n <= 30; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "day_%02d.avi", n);
        EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name << " of the older series is left";
    }
    EXPECT_TRUE(std::filesystem::exists(dir.file("day_x.avi"))) << "no member of the series";
    for (const auto& f : files) {
        EXPECT_LE(std::filesystem::file_size(f), rq.sizeLimit) << f;
        EXPECT_EQ(decodeErrors(f), "") << f;
        EXPECT_EQ(field(f, 1, "codec_name"), "pcm_s16le") << f;
        const auto dts = pictureDts(f);
        ASSERT_FALSE(dts.empty()) << f;
        EXPECT_EQ(dts.front(), 0) << f;
    }
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().extension(), e.path().extension() == ".part" ? ".none" : e.path().extension())
            << "a temporary file is left: " << e.path();
}

} // namespace

namespace {

// The pictures of positions [from, to) of the file's video stream.
long picturesBetween(const std::vector<long>& dts, long from, long to) {
    return std::count_if(dts.begin(), dts.end(), [&](long d) { return d >= from && d < to; });
}

} // namespace

// The first second of each camera keeps every one of its frames: the key frame that go-to-first
// shows is written too, as the first picture of its camera.
TEST(ExportSample, EachCamerasFirstPictureIsWritten) {
    struct Case {
        const char* args;
        std::uint32_t cameras;
        long pictures; // one per frame of a camera; cameras of one rate share their ticks
    };
    const Case cases[] = {
        {"--cameras 1 --codec mpeg4 --seconds 2 --fps 10 --size 352x288 --audio none", 0x1, 20},
        {"--cameras 1 --codec h264 --seconds 2 --fps 5 --size 352x288 --audio none", 0x1, 10},
        {"--cameras 1 --codec jpeg --seconds 3 --fps 10 --size 352x288 --audio none", 0x1, 30},
        {"--cameras 2 --codec mpeg4,h264 --seconds 2 --fps 10 --size 352x288 --audio none", 0x3, 20},
        // Only the second camera: its own first picture.
        {"--cameras 2 --codec mpeg4,jpeg --seconds 2 --fps 10 --size 352x288 --audio none", 0x2, 20},
    };
    for (const Case& c : cases) {
        testkit::TempDir dir;
        const std::string clip = dir.file("first.zvd").string();
        ASSERT_EQ(makeSample(clip, c.args), "") << c.args;
        SampleExportRequest rq;
        rq.clip = clip;
        rq.target = dir.file("first.avi").string();
        rq.cameras = c.cameras;
        const SampleExportResult r = runSampleExport(rq);
        ASSERT_EQ(r.error, "") << c.args;
        EXPECT_EQ(r.finishes, std::vector<int>{0}) << c.args;
        EXPECT_EQ(decodeErrors(rq.target), "") << c.args;
        const auto dts = pictureDts(rq.target);
        EXPECT_EQ(static_cast<long>(dts.size()), c.pictures) << c.args;
        EXPECT_EQ(picturesBetween(dts, 0, 30), c.pictures / (c.pictures == 30 ? 3 : 2)) << c.args;
    }
}

// No picture of the chosen cameras: no file is left and the end says so; never "complete" over an
// empty file.
TEST(ExportSample, NoPictureOfTheChosenCamerasLeavesNoFile) {
    testkit::TempDir dir;
    const std::string clip = dir.file("two.zvd").string();
    ASSERT_EQ(
        makeSample(clip, "--cameras 2 --codec mpeg4,jpeg --seconds 2 --fps 5 --size 352x288 --audio ulaw"),
        "");
    for (bool audio : {false, true}) {
        SampleExportRequest rq;
        rq.clip = clip;
        rq.target = dir.file("none.avi").string();
        rq.cameras = 0x4; // a camera that never recorded
        rq.audio = audio;
        const SampleExportResult r = runSampleExport(rq);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.finishes, std::vector<int>{savevideo::SaveVideoMain::kNoPicture}) << audio;
        EXPECT_TRUE(r.errors.empty());
        EXPECT_FALSE(std::filesystem::exists(rq.target)) << audio;
    }
}

namespace {

// Every video packet's position and size, in file order (empty ones are the gaps between pictures).
struct VideoPackets {
    std::vector<long> pictures; // positions of the packets with a picture
    long length = 0;            // the stream's length in positions, as ffprobe counts its frames
};

VideoPackets videoPackets(const std::string& file) {
    VideoPackets v;
    v.pictures = pictureDts(file);
    const std::string n = field(file, 0, "nb_frames");
    v.length = std::atol(n.c_str());
    return v;
}

// The md5 of each picture ffmpeg decodes, in order, one for each packet with a picture.
std::vector<std::string> pictureMd5s(const std::string& file) {
    std::vector<std::string> out;
    std::istringstream in(capture("ffmpeg -nostdin -v error -i " + shellQuoted(file) +
                                  " -map 0:v -fps_mode passthrough -f framemd5 -"));
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            out.push_back(line.substr(line.rfind(',') + 1));
    return out;
}

std::vector<std::string> seriesOf(const testkit::TempDir& dir, const std::string& first,
                                  const std::string& stem) {
    std::vector<std::string> files = {first};
    for (int n = 1; n < 100; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "%s_%02d.avi", stem.c_str(), n);
        if (!std::filesystem::exists(dir.file(name)))
            break;
        files.push_back(dir.file(name).string());
    }
    return files;
}

struct TimingCase {
    int fps;
    int seconds;
    const char* audio; // make-sample's --audio
    int soundFrameMs;  // 0: one sound frame with each picture; -1 (no sound recorded): sound asked for
};

std::string sampleArgs(const TimingCase& c) {
    std::string a = "--cameras 1 --codec jpeg --size 176x144 --fps " + std::to_string(c.fps) + " --seconds " +
                    std::to_string(c.seconds) + " --audio " + c.audio;
    if (c.soundFrameMs > 0)
        a += " --sound-frame " + std::to_string(c.soundFrameMs);
    return a;
}

std::string caseName(const TimingCase& c) {
    return std::to_string(c.fps) + " fps, " + std::to_string(c.seconds) + " s, " + c.audio +
           (c.soundFrameMs > 0 ? " in " + std::to_string(c.soundFrameMs) + " ms frames" : "");
}

// The outside decode of the clip's sound; the low bits the comparison ignores (ffmpeg's and our G.726
// decoders round below the standard's 14 bits, sox's is the reference).
std::vector<std::int16_t> referenceSound(const TimingCase& c, const std::string& clip,
                                         const testkit::TempDir& dir, int& shift) {
    shift = std::string(c.audio) == "g726" ? 2 : 0;
    return decodeOutside(c.audio, clipSound(clip), dir.path().string());
}

} // namespace

// Each picture sits at its own time, with sound or without: frame k of a camera recording F pictures a
// second at position 30 k / F, once; the stream lasts the range's 30 positions a second, the last picture
// until the range's end.
TEST(ExportTiming, EachPictureAtItsOwnTimeOnceAndTheStreamAsLongAsTheRange) {
    const TimingCase cases[] = {
        {10, 12, "ulaw", 0},
        {10, 12, "none", 0},
        {2, 6, "g726", 100},
        {2, 6, "none", 0},
        // Sound asked for where there is none: the file's header waits for it until the end.
        {2, 6, "none", -1},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(caseName(c) + (c.soundFrameMs < 0 ? ", sound asked for" : ""));
        testkit::TempDir dir;
        const std::string clip = dir.file("clip.zvd").string();
        ASSERT_EQ(makeSample(clip, sampleArgs(c)), "");
        SampleExportRequest rq;
        rq.clip = clip;
        rq.target = dir.file("clip.avi").string();
        rq.cameras = 0x1;
        rq.audio = std::string(c.audio) != "none" || c.soundFrameMs < 0;
        const SampleExportResult r = runSampleExport(rq);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.finishes, std::vector<int>{0});
        EXPECT_EQ(decodeErrors(rq.target), "");
        const VideoPackets v = videoPackets(rq.target);
        std::vector<long> want;
        for (int k = 0; k < c.fps * c.seconds; ++k)
            want.push_back(30L * k / c.fps);
        EXPECT_EQ(v.pictures, want);
        EXPECT_EQ(v.length, 30L * c.seconds);
        const std::vector<std::string> md5 = pictureMd5s(rq.target);
        ASSERT_GE(md5.size(), 2u);
        EXPECT_NE(md5[0], md5[1]) << "the first picture is written twice";
    }
}

// Every sound frame of the range is in the file at its own time: the file's sound, decoded by ffmpeg, is
// the clip's sound decoded outside, 100 ms block by block at the same offsets, and exactly as long; for
// the whole clip and for its recorded range typed, one export after the other.
TEST(ExportTiming, EverySoundFrameAtItsOwnTime) {
    const TimingCase cases[] = {
        {10, 12, "ulaw", 0},
        {2, 6, "g726", 100},
        {2, 6, "ulaw", 100},
        {2, 6, "alaw", 0},
    };
    for (const TimingCase& c : cases) {
        testkit::TempDir dir;
        const std::string clip = dir.file("clip.zvd").string();
        ASSERT_EQ(makeSample(clip, sampleArgs(c)), "") << caseName(c);
        int shift = 0;
        const std::vector<std::int16_t> reference = referenceSound(c, clip, dir, shift);
        ASSERT_EQ(reference.size(), 8000u * static_cast<unsigned>(c.seconds)) << caseName(c);
        // One engine for both, as the dialog's.
        savevideo::SaveVideoMain engine;
        for (bool scoped : {false, true}) {
            SCOPED_TRACE(caseName(c) + (scoped ? ", the recorded range typed" : ", the whole clip"));
            SampleExportRequest rq;
            rq.clip = clip;
            rq.target = dir.file("clip.avi").string();
            rq.cameras = 0x1;
            rq.audio = true;
            rq.scoped = scoped;
            rq.engine = &engine;
            const SampleExportResult r = runSampleExport(rq);
            ASSERT_EQ(r.error, "");
            EXPECT_EQ(r.finishes, std::vector<int>{0});
            EXPECT_EQ(r.soundLoss, savevideo::SaveVideoMain::SoundLoss::None);
            EXPECT_EQ(decodeErrors(rq.target), "");
            EXPECT_EQ(compareBlocks(reference, decodeSound({rq.target}), 800, shift), "");
        }
    }
}

namespace {

// The lag (within +-window samples of `at`) where `piece` correlates best with `got`, and that normalised
// correlation.
std::pair<long, double> bestLag(const std::vector<std::int16_t>& piece, const std::vector<std::int16_t>& got,
                                long at, long window) {
    std::pair<long, double> best{0, -2.0};
    double own = 0;
    for (const std::int16_t v : piece)
        own += double(v) * v;
    for (long lag = -window; lag <= window; ++lag) {
        const long from = at + lag;
        if (from < 0 || from + long(piece.size()) > long(got.size()))
            continue;
        double cross = 0, theirs = 0;
        for (std::size_t i = 0; i < piece.size(); ++i) {
            const double g = got[std::size_t(from) + i];
            cross += g * piece[i];
            theirs += g * g;
        }
        const double c = own > 0 && theirs > 0 ? cross / std::sqrt(own * theirs) : 0.0;
        if (c > best.second)
            best = {lag, c};
    }
    return best;
}

// Where each sound frame (one block of `block` samples, stamped at `ticks` of 20 ms from the first
// picture's tick 0) starts in the file: at its own time, or where the frame before it ends when that one
// runs past it (at 30 fps, 264-sample frames on 20 ms ticks); those in `skip` take no room. The last
// element is where the last frame ends, the sound's length.
std::vector<long> soundPlaces(const std::vector<std::uint32_t>& ticks, std::size_t block,
                              const std::vector<std::size_t>& skip) {
    std::vector<long> at(ticks.size() + 1, 0);
    long end = 0;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        if (std::find(skip.begin(), skip.end(), i) != skip.end()) {
            at[i] = -1;
            continue;
        }
        at[i] = std::max(long(ticks[i]) * 8000 / 50, end);
        end = at[i] + long(block);
    }
    at.back() = end;
    return at;
}

// The sound frames of `reference` not found by correlation in `got` exactly where `soundPlaces` puts
// them, each reported (up to five); those in `skip` are not looked for.
int misplacedSound(const std::vector<std::int16_t>& reference, const std::vector<std::uint32_t>& ticks,
                   const std::vector<std::int16_t>& got, long window, const std::vector<std::size_t>& skip) {
    const std::size_t block = reference.size() / ticks.size();
    const std::vector<long> places = soundPlaces(ticks, block, skip);
    constexpr std::size_t kPiece = 240;
    int misplaced = 0;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        if (places[i] < 0)
            continue;
        for (const std::size_t from : {std::size_t(0), block - kPiece}) {
            const std::vector<std::int16_t> piece(reference.begin() + long(i * block + from),
                                                  reference.begin() + long(i * block + from + kPiece));
            const auto [lag, correlation] = bestLag(piece, got, places[i] + long(from), window);
            if ((lag != 0 || correlation < 0.9) && ++misplaced <= 5)
                ADD_FAILURE() << "sound frame " << i << " (tick " << ticks[i] << ", +" << from << ") is "
                              << lag << " samples off its place " << places[i] << " (correlation "
                              << correlation << ")";
        }
    }
    return misplaced;
}

} // namespace

// Sound stamped between the pictures, as recorders stamp it (3 ticks after each picture of a 10 fps
// clip, 1 or 3 after each of a 30 fps one, whose 264-sample frames on 20 ms ticks can run into the next;
// half a second after each picture of a 1 fps one, in one frame a picture or in 100 ms frames on
// their own clock): each sound frame of a noise that never repeats
// is found by correlation in ffmpeg's decode of the file exactly at its own recorded time from the first
// picture (tick 0, at 0 in the file) or right after the frame before it that runs past that time, the
// frame stamped after the last picture included, whole, and nothing after it (the header's length too); a
// split export's members, one after another, hold it so too.
TEST(ExportTiming, SoundStampedBetweenThePicturesIsAtItsOwnTime) {
    struct Case {
        int fps;
        const char* audio;
        int after;               // ticks of 20 ms (176x144 pictures)
        std::uint32_t sizeLimit; // 0: no limit
        int soundFrameMs;        // 0: one sound frame with each picture
    } cases[] = {{10, "g726", 3, 0, 0}, {30, "g726", 3, 0, 0},   {30, "ulaw", 1, 0, 0},
                 {1, "ulaw", 25, 0, 0}, {1, "ulaw", 25, 0, 100}, {10, "ulaw", 3, 150000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fps) + " fps " + c.audio + ", sound " + std::to_string(c.after) +
                     " ticks after" + (c.sizeLimit ? ", split" : "") +
                     (c.soundFrameMs ? ", in " + std::to_string(c.soundFrameMs) + " ms frames" : ""));
        testkit::TempDir dir;
        const std::string clip = dir.file("clip.zvd").string();
        ASSERT_EQ(
            makeSample(clip, "--cameras 1 --codec jpeg --size 176x144 --seconds 12 --fps " +
                                 std::to_string(c.fps) + " --audio " + c.audio + " --sound-after " +
                                 std::to_string(c.after) + " --sound-noise" +
                                 (c.soundFrameMs ? " --sound-frame " + std::to_string(c.soundFrameMs) : "")),
            "");
        std::vector<std::uint32_t> ticks;
        const std::string coded = testkit::cameraSound(clip, 0, &ticks);
        const int perSecond = c.soundFrameMs ? 1000 / c.soundFrameMs : c.fps;
        ASSERT_EQ(ticks.size(), std::size_t(12 * perSecond));
        for (std::size_t i = 0; i < ticks.size(); ++i)
            ASSERT_EQ(ticks[i], i * 50 / std::size_t(perSecond) + std::size_t(c.after))
                << "sound frame " << i;
        const std::vector<std::int16_t> reference = decodeOutside(c.audio, coded, dir.path().string());
        // A second's sound, or 264 samples a frame at 30 fps.
        ASSERT_EQ(reference.size(),
                  ticks.size() * (c.fps == 30 && !c.soundFrameMs ? 264u : 8000u / perSecond));
        const std::size_t block = reference.size() / ticks.size();
        SampleExportRequest rq;
        rq.clip = clip;
        rq.target = dir.file("clip.avi").string();
        rq.cameras = 0x1;
        rq.audio = true;
        if (c.sizeLimit != 0) {
            rq.compressor = codec::AviCompressor::Mjpeg;
            rq.sizeLimit = c.sizeLimit;
        }
        const SampleExportResult r = runSampleExport(rq);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.finishes, std::vector<int>{0});
        const std::vector<std::string> files = seriesOf(dir, rq.target, "clip");
        EXPECT_EQ(files.size() > 1, c.sizeLimit != 0);
        for (const std::string& f : files)
            EXPECT_EQ(decodeErrors(f), "") << f;
        const std::vector<std::int16_t> got = decodeSound(files);
        // Wide enough to find a frame where the sound before it would put it (a picture's time).
        const int misplaced = misplacedSound(reference, ticks, got, long(c.after) * 160 + 160, {});
        EXPECT_EQ(misplaced, 0);
        // Nothing before the first sound frame's time, and the last frame whole at the end.
        const long first = long(ticks.front()) * 8000 / 50;
        EXPECT_TRUE(std::all_of(got.begin(), got.begin() + std::min<long>(first, long(got.size())),
                                [](std::int16_t v) { return v == 0; }));
        EXPECT_EQ(long(got.size()), soundPlaces(ticks, block, {}).back());
        // The header's audio length (its samples, as ffprobe reads them) is the sound the file holds.
        if (files.size() == 1) {
            EXPECT_EQ(std::atol(field(files[0], 1, "nb_frames").c_str()), long(got.size()));
        }
    }
}

// Copies of a clip (1 camera, 10 fps, G.726 sound stamped 3 ticks after each picture) damaged as a
// recorder can damage one: a frame re-timed either way in its index entry and its record, or a key frame
// stored as an inter frame. The export places every picture and sound frame the player plays at its own
// recorded time, leaves out each one whose time leapt without moving the others, and counts them: ffprobe's
// packets and ffmpeg's sound against the player's play (make-sample --list) read by the oracle.
TEST(ExportTiming, FramesWhoseTimeLeaptAreLeftOutAndTheOthersStayAtTheirTimes) {
    const struct {
        const char* name;
        int fps;
        const char* damage;       // retimed_copy.py's
        int unsettledSecond = -1; // a second whose pictures the export may play otherwise than the lister
    } cases[] = {
        {"picture 36 an hour ahead", 10, "retime:picture:36:3600"},
        {"picture 55 30 s ahead", 10, "retime:picture:55:30"},
        {"picture 41 a second back", 10, "retime:picture:41:-1"},
        {"picture 85 a day back", 10, "retime:picture:85:-86400"},
        {"sound frame 40 a second ahead", 10, "retime:sound:40:1"},
        {"sound frame 60 a week ahead", 10, "retime:sound:60:604800"},
        {"key frame 50 stored as an inter frame", 10, "type:picture:50:1", 5},
        {"30 fps, picture 100 an hour ahead", 30, "retime:picture:100:3600"},
        {"30 fps, picture 130 a second back", 30, "retime:picture:130:-1"},
        {"30 fps, the last picture of a second a minute ahead", 30, "retime:picture:89:60"},
    };
    testkit::TempDir dir;
    struct Source {
        std::string clip;
        std::vector<std::uint32_t> ticks;
        std::vector<std::int16_t> reference;
    };
    std::map<int, Source> sources;
    for (int fps : {10, 30}) {
        Source& s = sources[fps];
        s.clip = dir.file("source" + std::to_string(fps) + ".zvd").string();
        ASSERT_EQ(makeSample(s.clip, "--cameras 1 --codec jpeg --size 176x144 --fps " + std::to_string(fps) +
                                         " --seconds 12 --audio g726 --sound-after 3 --sound-noise"),
                  "");
        const std::string coded = testkit::cameraSound(s.clip, 0, &s.ticks);
        s.reference = decodeOutside("g726", coded, dir.path().string());
        ASSERT_EQ(s.ticks.size(), std::size_t(12 * fps));
        ASSERT_FALSE(s.reference.empty());
        ASSERT_EQ(s.reference.size() % s.ticks.size(), 0u); // frames of whole samples
    }
    const std::string oracle =
        "python3 " + shellQuoted(std::string(REEL_SOURCE_DIR) + "/tests/videoexport/retimed_copy.py");
    savevideo::SaveVideoMain engine; // one for all, as the dialog's
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Source& source = sources[c.fps];
        const std::size_t frames = std::size_t(12 * c.fps);
        const std::string clip = dir.file("copy.zvd").string();
        const std::string listing = dir.file("copy.json").string();
        ASSERT_EQ(
            capture(oracle + " damage " + shellQuoted(source.clip) + " " + shellQuoted(clip) + " " + c.damage,
                    true),
            "");
        capture(std::string(REEL_BINARY_DIR) + "/make-sample --list " + shellQuoted(clip) + " > " +
                shellQuoted(listing));
        std::vector<long> pictures;
        std::vector<std::size_t> soundLeftOut;
        std::uint32_t picturesLeftOut = 0;
        std::size_t soundPlayed = 0;
        std::istringstream want(
            capture(oracle + " expect " + shellQuoted(listing) + " " + std::to_string(c.fps)));
        for (std::string kind; want >> kind;) {
            long n = 0;
            if (kind == "P" && want >> n)
                pictures.push_back(n);
            else if (kind == "L" && want.peek() == '\n')
                ++picturesLeftOut;
            else if (want >> n) {
                ++soundPlayed;
                if (kind == "L")
                    soundLeftOut.push_back(std::size_t(n));
            }
        }
        ASSERT_GE(pictures.size(), frames - 10);
        ASSERT_EQ(soundPlayed, frames);
        SampleExportRequest rq;
        rq.clip = clip;
        rq.target = dir.file("copy.avi").string();
        rq.cameras = 0x1;
        rq.audio = true;
        rq.scoped = true; // the dialog's default From and To
        rq.engine = &engine;
        const SampleExportResult r = runSampleExport(rq);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.finishes, std::vector<int>{0});
        EXPECT_EQ(r.leftOut.pictures, picturesLeftOut);
        EXPECT_EQ(r.leftOut.sound, soundLeftOut.size());
        EXPECT_EQ(decodeErrors(rq.target), "");
        const VideoPackets v = videoPackets(rq.target);
        if (pictures.size() + picturesLeftOut == frames) {
            const auto differ =
                std::mismatch(v.pictures.begin(), v.pictures.end(), pictures.begin(), pictures.end());
            EXPECT_EQ(v.pictures, pictures)
                << "first difference at picture " << (differ.first - v.pictures.begin());
        } else {
            // The group the lister's play refuses (that of the key frame stored as an inter frame) the
            // export's play may rebuild in part from the key frame before it: whatever of it is in the
            // file stays in its own second, and every other picture is at its own time, none moved.
            const long from = 30L * c.unsettledSecond, to = from + 30;
            auto outside = [&](const std::vector<long>& all) {
                std::vector<long> o;
                std::copy_if(all.begin(), all.end(), std::back_inserter(o),
                             [&](long p) { return p < from || p >= to; });
                return o;
            };
            EXPECT_EQ(outside(v.pictures), outside(pictures));
            EXPECT_TRUE(std::is_sorted(v.pictures.begin(), v.pictures.end()));
        }
        EXPECT_EQ(v.length, 30L * 12);
        const std::vector<std::int16_t> got = decodeSound({rq.target});
        // Frame by frame, and as long as the sound recorded: a frame that the one before it runs into (the
        // 30 fps clip's 264 samples on 20 ms ticks) follows it, and nothing is padded past the last.
        const std::size_t block = source.reference.size() / source.ticks.size();
        EXPECT_EQ(misplacedSound(source.reference, source.ticks, got, 640, soundLeftOut), 0);
        EXPECT_EQ(long(got.size()), soundPlaces(source.ticks, block, soundLeftOut).back());
        EXPECT_EQ(std::atol(field(rq.target, 1, "nb_frames").c_str()), long(got.size()));
    }
}

// A split export of more than 99 members: the files it writes are the series the replace question lists
// and the next export removes (one naming rule), day_100 and on included, each decoding alone; a later,
// shorter split export into the same name leaves no member of the old series beside its own.
TEST(ExportSample, ASeriesPast99MembersIsWrittenListedAndRemovedByOneRule) {
    testkit::TempDir dir;
    const std::string target = dir.file("day.avi").string();
    auto exportClip = [&](int seconds) {
        const std::string clip = dir.file("clip" + std::to_string(seconds) + ".zvd").string();
        ASSERT_EQ(
            makeSample(clip, "--cameras 1 --codec jpeg --size 176x144 --fps 10 --audio none --seconds " +
                                 std::to_string(seconds)),
            "");
        SampleExportRequest rq;
        rq.clip = clip;
        rq.target = target;
        rq.cameras = 0x1;
        rq.width = 160;
        rq.height = 120;
        rq.sizeLimit = 80000; // one raw picture of 57,600 bytes a file
        const SampleExportResult r = runSampleExport(rq);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.finishes, std::vector<int>{0});
    };
    auto expectedSeries = [&](long members) {
        std::vector<std::string> names;
        for (long n = 1; n <= members; ++n)
            names.push_back(dir.file(savevideo::SaveFileManager::memberName("day", n, ".avi")).string());
        return names;
    };
    exportClip(12);
    const std::vector<std::string> written = savevideo::SaveFileManager::existingSeries(target);
    ASSERT_EQ(written.size(), 119u) << "a picture a file: day.avi and 119 members";
    ASSERT_EQ(written, expectedSeries(119));
    for (const std::string& f : {target, written[98], written[99], written.back()})
        EXPECT_EQ(decodeErrors(f), "") << f;

    exportClip(2);
    const std::vector<std::string> left = savevideo::SaveFileManager::existingSeries(target);
    EXPECT_EQ(left.size(), 19u);
    EXPECT_EQ(left, expectedSeries(19));
    EXPECT_FALSE(std::filesystem::exists(dir.file("day_100.avi")));
}

// A split export with sound: every member starts with its own first picture, once, at position 0 and
// lasts its seconds; the members hold every picture once and, one after another, all of the sound at its
// own time.
TEST(ExportTiming, SplitMembersKeepPicturesAndSoundInStep) {
    const TimingCase c{10, 12, "ulaw", 0};
    testkit::TempDir dir;
    const std::string clip = dir.file("clip.zvd").string();
    ASSERT_EQ(makeSample(clip, sampleArgs(c)), "");
    int shift = 0;
    const std::vector<std::int16_t> reference = referenceSound(c, clip, dir, shift);
    SampleExportRequest rq;
    rq.clip = clip;
    rq.target = dir.file("day.avi").string();
    rq.cameras = 0x1;
    rq.audio = true;
    rq.compressor = codec::AviCompressor::Mjpeg;
    rq.sizeLimit = 150000;
    const SampleExportResult r = runSampleExport(rq);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.finishes, std::vector<int>{0});
    const std::vector<std::string> files = seriesOf(dir, rq.target, "day");
    ASSERT_GE(files.size(), 3u);
    std::size_t pictures = 0;
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        EXPECT_EQ(decodeErrors(f), "");
        EXPECT_LE(std::filesystem::file_size(f), rq.sizeLimit);
        const VideoPackets v = videoPackets(f);
        ASSERT_FALSE(v.pictures.empty());
        EXPECT_EQ(v.pictures.front(), 0);
        for (std::size_t k = 0; k < v.pictures.size(); ++k)
            EXPECT_EQ(v.pictures[k], static_cast<long>(3 * k)) << k;
        // The last picture lasts until the next member's first one.
        EXPECT_EQ(v.length, static_cast<long>(v.pictures.size()) * 3);
        pictures += v.pictures.size();
        const std::vector<std::string> md5 = pictureMd5s(f);
        ASSERT_GE(md5.size(), 2u);
        EXPECT_NE(md5[0], md5[1]);
    }
    EXPECT_EQ(pictures, 120u);
    EXPECT_EQ(compareBlocks(reference, decodeSound(files), 800, shift), "");
}

// "Limit File Size" without "Save Split File" decides where the export stops, not whether it has sound:
// under the limit the file is the whole range with all its sound; at the limit it ends where the next
// picture would have begun, with the sound up to there. One engine makes every export, as the dialog's
// does (a split export first): each has its own sound.
TEST(ExportTiming, LimitWithoutSplittingKeepsTheSound) {
    const TimingCase c{10, 12, "ulaw", 0};
    testkit::TempDir dir;
    const std::string clip = dir.file("clip.zvd").string();
    ASSERT_EQ(makeSample(clip, sampleArgs(c)), "");
    int shift = 0;
    const std::vector<std::int16_t> reference = referenceSound(c, clip, dir, shift);
    struct Limit {
        std::uint32_t bytes;
        bool split;
        int finished;
        bool whole; // the file holds the whole range
    };
    savevideo::SaveVideoMain engine;
    for (const Limit& limit :
         {Limit{150000, true, 0, false}, Limit{10240000, false, 0, true}, Limit{150000, false, 1, false}}) {
        SCOPED_TRACE(std::to_string(limit.bytes) + (limit.split ? ", split" : ", not split"));
        SampleExportRequest rq;
        rq.clip = clip;
        rq.target =
            dir.file("one" + std::to_string(limit.bytes) + (limit.split ? "s" : "") + ".avi").string();
        rq.cameras = 0x1;
        rq.audio = true;
        rq.compressor = codec::AviCompressor::Mjpeg;
        rq.sizeLimit = limit.bytes;
        rq.splitFiles = limit.split;
        rq.engine = &engine;
        const SampleExportResult r = runSampleExport(rq);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.finishes, std::vector<int>{limit.finished});
        EXPECT_EQ(r.soundLoss, savevideo::SaveVideoMain::SoundLoss::None);
        EXPECT_EQ(decodeErrors(rq.target), "");
        EXPECT_EQ(field(rq.target, 1, "codec_name"), "pcm_s16le");
        EXPECT_LE(std::filesystem::file_size(rq.target), limit.bytes);
        const std::vector<std::int16_t> sound = decodeSound({rq.target});
        const VideoPackets v = videoPackets(rq.target);
        ASSERT_FALSE(v.pictures.empty());
        // The sound of the time the file holds, the last picture's time included.
        const std::size_t samples = static_cast<std::size_t>(v.length) * 8000 / 30;
        ASSERT_LE(samples, reference.size());
        EXPECT_EQ(v.length, 3 * static_cast<long>(v.pictures.size()));
        const std::vector<std::int16_t> held(reference.begin(),
                                             reference.begin() + static_cast<long>(samples));
        EXPECT_EQ(compareBlocks(held, sound, 800, shift), "");
        if (limit.whole)
            EXPECT_EQ(v.length, 360);
        else
            EXPECT_LT(v.length, 360);
    }
}

namespace {

// The real writer, which holds the export (as the Stop button's question does) once it has written a
// number of pictures: the writer then waits before its next one, inside that picture's second.
class HoldAfter final : public savevideo::AviSink {
public:
    explicit HoldAfter(long pictures) : pictures_(pictures) {}
    void setEngine(savevideo::SaveVideoMain* engine) { engine_ = engine; }
    // Waits (with a deadline) until the hold is on.
    bool waitHeld() {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(60), [&] { return held_; });
    }

    void reset(const savevideo::CodecInfoManager* codecs) override { avi_.reset(codecs); }
    void setPictureFormat(int width, int height) override { avi_.setPictureFormat(width, height); }
    bool open(const std::string& path, savevideo::ArkSaverException& error) override {
        return avi_.open(path, error);
    }
    savevideo::AudioStreamResult createAudioStream(const common::WaveFormat& format) override {
        return avi_.createAudioStream(format);
    }
    void noAudio() override { avi_.noAudio(); }
    bool writeVideo(const std::uint8_t* picture, std::int64_t position, std::size_t& bytes) override {
        const bool ok = avi_.writeVideo(picture, position, bytes);
        if (ok && ++written_ == pictures_) {
            engine_->hold(true);
            std::lock_guard hold(lock_);
            held_ = true;
            changed_.notify_all();
        }
        return ok;
    }
    bool writeAudio(const std::uint8_t* pcm, std::size_t bytes, std::size_t& written) override {
        return avi_.writeAudio(pcm, bytes, written);
    }
    std::uint64_t audioBytes() const override { return avi_.audioBytes(); }
    bool endVideoAt(std::int64_t length) override { return avi_.endVideoAt(length); }
    int close() override { return avi_.close(); }
    bool isOpen() const override { return avi_.isOpen(); }
    void setSizeLimit(std::uint64_t bytes) override { avi_.setSizeLimit(bytes); }
    bool limitReached() const override { return avi_.limitReached(); }
    void discard() override { avi_.discard(); }
    savevideo::ClosedFile lastClosed() const override { return avi_.lastClosed(); }

private:
    savevideo::ArkSaverAVI avi_;
    savevideo::SaveVideoMain* engine_ = nullptr;
    const long pictures_;
    long written_ = 0;
    std::mutex lock_;
    std::condition_variable changed_;
    bool held_ = false;
};

// The main header's total frames (avih's dwTotalFrames), read from the file's bytes.
long aviTotalFrames(const std::string& file) {
    const std::vector<std::uint8_t> data = readAll(file);
    if (data.size() < 52 || std::string(data.begin() + 24, data.begin() + 28) != "avih")
        return -1;
    return long(data[48]) | long(data[49]) << 8 | long(data[50]) << 16 | long(data[51]) << 24;
}

} // namespace

// Stop answered Yes inside a second (a 30 fps clip with sound, held after its Nth picture as the question
// holds it): the file ends with the last picture written. The main header's and the video stream's frame
// counts are the index's pictures, the stream lasts to the last one's end, the sound is what the header
// says, and the length the closing message gives ("A partial video of N seconds was kept") is the file's.
TEST(ExportSample, AVideoStoppedInsideASecondEndsWithItsLastPicture) {
    testkit::TempDir dir;
    const std::string clip = dir.file("clip.zvd").string();
    ASSERT_EQ(makeSample(clip, "--cameras 1 --codec jpeg --size 176x144 --fps 30 --seconds 6 --audio g726 "
                               "--sound-after 3 --sound-noise"),
              "");
    // Pictures written before the stop: inside the first second, early and late in a later one, and a
    // second's last (the second then whole, with its sound).
    for (const long pictures : {10L, 61L, 77L, 89L, 90L}) {
        SCOPED_TRACE(std::to_string(pictures) + " pictures");
        auto owned = std::make_unique<HoldAfter>(pictures);
        HoldAfter* sink = owned.get();
        savevideo::SaveVideoMain engine(std::move(owned));
        sink->setEngine(&engine);
        SampleExportRequest rq;
        rq.clip = clip;
        rq.target = dir.file("stopped" + std::to_string(pictures) + ".avi").string();
        rq.cameras = 0x1;
        rq.audio = true;
        rq.compressor = codec::AviCompressor::Mjpeg;
        rq.engine = &engine;
        bool held = false;
        rq.stopWhen = [&] { held = sink->waitHeld(); };
        const SampleExportResult r = runSampleExport(rq);
        ASSERT_EQ(r.error, "");
        ASSERT_TRUE(held);
        EXPECT_TRUE(r.finishes.empty()) << "a stopped export reports no end of its own";
        ASSERT_TRUE(r.closed.kind == savevideo::ClosedFile::Complete ||
                    r.closed.kind == savevideo::ClosedFile::Partial);
        EXPECT_EQ(decodeErrors(rq.target), "");
        // Every position up to the stop holds its picture, and nothing after it.
        std::vector<long> want(static_cast<std::size_t>(pictures));
        std::iota(want.begin(), want.end(), 0L);
        const VideoPackets v = videoPackets(rq.target);
        EXPECT_EQ(v.pictures, want);
        EXPECT_EQ(capture("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                          "stream=nb_read_packets -of csv=p=0 " +
                          shellQuoted(rq.target)),
                  std::to_string(pictures) + "\n");
        EXPECT_EQ(v.length, pictures);
        EXPECT_EQ(aviTotalFrames(rq.target), pictures);
        EXPECT_NEAR(std::atof(field(rq.target, 0, "duration").c_str()), double(pictures) / 30.0, 1e-6);
        // The sound: what the header says, the seconds before the stop's (its whole seconds' when a
        // second ended whole).
        const std::vector<std::int16_t> sound = decodeSound({rq.target});
        EXPECT_EQ(std::atol(field(rq.target, 1, "nb_frames").c_str()), long(sound.size()));
        EXPECT_LE(long(sound.size()), pictures * 8000 / 30);
        EXPECT_GE(long(sound.size()), pictures / 30 * 8000);
        // The length the message gives: the longer stream's.
        const double length = std::max(double(pictures) / 30.0, double(sound.size()) / 8000.0);
        EXPECT_NEAR(r.closed.seconds, length, 1e-9);
        EXPECT_NEAR(std::atof(capture("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                      shellQuoted(rq.target))
                                  .c_str()),
                    length, 0.001);
    }
}
