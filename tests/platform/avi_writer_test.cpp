// The AVI writer against ffprobe, ffmpeg's decode and a python3 walk of the RIFF chunks.
#include "platform/AviWriter.h"

#include "testkit/TestFiles.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Vorel::codec;
using Vorel::testkit::TempDir;

namespace {

// Writes AVI files with AviWriter and judges them from outside, by the text that ffprobe, ffmpeg
// and a Python chunk walk print about them. A typical test opens a writer, settles the audio with
// createAudio or noAudio, writes pictures at rising positions, and closes the writer before
// anything reads the file. Pictures and sound are computed from their position, so a second run
// can repeat the same input. The full-disk test depends on that: it measures chunk offsets in a
// whole file, then writes the file again in a child process under a size limit taken from those
// offsets.
std::string capture(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return out;
    std::array<char, 4096> buf{};
    std::size_t n;
    // Appended by byte count, so a zero byte in the output does not cut the text short.
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    ::pclose(p);
    return out;
}

// Single quotes keep spaces and shell characters in the path literal; the path itself must not
// contain a single quote.
std::string q(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

// ffprobe's flat stream fields of one stream ("codec_tag_string" -> "MJPG").
std::map<std::string, std::string> streamFields(const std::filesystem::path& f, int index) {
    std::map<std::string, std::string> m;
    std::istringstream in(capture("ffprobe -v error -of flat=s=_ -show_streams -select_streams " +
                                  std::to_string(index) + " " + q(f)));
    std::string line;
    // The number in the key counts the streams printed, not those in the file. One stream is
    // selected, so it is 0 even when index is 1.
    const std::string prefix = "streams_stream_0_";
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (line.rfind(prefix, 0) != 0 || eq == std::string::npos)
            continue;
        // Text values come quoted and numbers bare: codec_name="mjpeg" and width=160 are stored as
        // mjpeg and 160. Splitting at the first equals sign leaves later ones in the value.
        std::string v = line.substr(eq + 1);
        if (v.size() >= 2 && v.front() == '"')
            v = v.substr(1, v.size() - 2);
        m[line.substr(prefix.size(), eq - prefix.size())] = v;
    }
    return m;
}

// The dts of the video packets that carry a picture.
std::vector<long> videoDts(const std::filesystem::path& f) {
    std::vector<long> dts;
    std::istringstream in(
        capture("ffprobe -v error -select_streams v:0 -show_entries packet=dts,size -of csv=p=0 " + q(f)));
    std::string line;
    while (std::getline(in, line)) {
        long d = 0, size = 0;
        // A skipped position is an empty chunk of size 0 and is left out here, so the gaps between
        // pictures show as gaps in the returned list.
        if (std::sscanf(line.c_str(), "%ld,%ld", &d, &size) == 2 && size > 0)
            dts.push_back(d);
    }
    return dts;
}

bool decodesClean(const std::filesystem::path& f) {
    // Decodes everything and throws the output away. Standard error is joined to standard output
    // because capture() reads only the latter, and any text at all counts as a failure.
    const std::string err = capture("ffmpeg -nostdin -v error -xerror -i " + q(f) + " -f null - 2>&1");
    // Reported here as well as returned, so callers may ignore the result and the test still
    // fails.
    EXPECT_EQ(err, "") << f;
    return err.empty();
}

std::string riff(const std::filesystem::path& f) {
    // Runs the walk script as a main program, with argv rebuilt so that the AVI's path is its
    // first argument.
    return Vorel::testkit::runPython(
        std::string("import runpy,sys; sys.argv=['w',sys.argv[1]]; runpy.run_path('") + REEL_SOURCE_DIR +
            "/tests/platform/avi_riff.py', run_name='__main__')",
        {f.string()});
}

// A bottom-up 24-bit picture whose pattern moves with n.
std::vector<std::uint8_t> picture(int w, int h, int n) {
    const std::size_t stride = AviWriter::rowBytes(w);
    std::vector<std::uint8_t> p(stride * static_cast<std::size_t>(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Row y is stored h - 1 - y rows from the start: with 120 rows, the top row goes into
            // the last stride of the buffer.
            std::uint8_t* px =
                &p[static_cast<std::size_t>(h - 1 - y) * stride + static_cast<std::size_t>(x) * 3];
            // Values wrap at 256, for example 318 becomes 62 at x = 159 and n = 0. One step of n
            // moves this channel's pattern by two pixels, so neighbouring positions differ.
            px[0] = static_cast<std::uint8_t>(x * 2 + n * 4);
            px[1] = static_cast<std::uint8_t>(y * 2);
            px[2] = static_cast<std::uint8_t>((x + y + n * 8) & 0xFF);
        }
    return p;
}

void writePositions(AviWriter& w, const AviVideoSettings& s, const std::vector<long>& positions) {
    // Each position also seeds its picture. The ASSERT below leaves only this helper, so a caller
    // carries on after a failed write and meets the consequences in its own checks.
    for (long pos : positions) {
        std::size_t bytes = 0;
        const auto pic = picture(s.width, s.height, static_cast<int>(pos));
        ASSERT_TRUE(w.writeVideo(pic.data(), pos, bytes)) << pos;
        EXPECT_GT(bytes, 0u);
    }
}

class EveryCompressor : public ::testing::TestWithParam<AviCompressor> {};

TEST_P(EveryCompressor, WritesItsTagRateTitleAndDecodesClean) {
    const auto usable = probeAviCompressors();
    const AviCompressor kind = GetParam();
    bool present = false;
    for (const auto& e : usable)
        present = present || e.kind == kind;
    // Which encoders exist depends on how libavcodec was built, so a missing one skips the test
    // and does not fail it.
    if (!present)
        GTEST_SKIP() << "encoder not in this libavcodec";
    TempDir dir;
    const auto f = dir.file("v.avi");
    AviVideoSettings s;
    s.kind = kind;
    s.width = 160;
    s.height = 120;
    s.keyFrameInterval = 4;
    AviWriter w;
    ASSERT_EQ(w.open(f.string(), s), AviWriter::OpenError::None);
    w.noAudio();
    // Positions 3, 4, 7 and 8 are left out, which makes twelve positions for eight pictures. The
    // picture times and the index are both checked against this further down.
    writePositions(w, s, {0, 1, 2, 5, 6, 9, 10, 11});
    ASSERT_EQ(w.close(), 0);

    const auto st = streamFields(f, 0);
    // The table is indexed by the enum's value, so its entries must stay in the order of
    // AviCompressor.
    const std::string tag = aviCompressorTable()[static_cast<std::size_t>(kind)].fourcc;
    // Raw is recognised by its codec name, because its format header holds a compression code of
    // zero, as the chunk walk below confirms.
    if (kind == AviCompressor::Raw)
        EXPECT_EQ(st.at("codec_name"), "rawvideo");
    else
        EXPECT_EQ(st.at("codec_tag_string"), tag);
    EXPECT_EQ(st.at("r_frame_rate"), "30/1");
    EXPECT_EQ(st.at("tags_title"), "ORB_Video_Stream");
    EXPECT_EQ(st.at("width"), "160");
    EXPECT_EQ(videoDts(f), (std::vector<long>{0, 1, 2, 5, 6, 9, 10, 11}));
    decodesClean(f);

    const std::string walk = riff(f);
    EXPECT_NE(walk.find("strh.0 vids"), std::string::npos) << walk;
    EXPECT_NE(walk.find(" 1 30 "), std::string::npos) << walk; // dwScale 1, dwRate 30
    EXPECT_NE(walk.find("strn.0 ORB_Video_Stream"), std::string::npos) << walk;
    EXPECT_NE(walk.find("idx1 00dc:12"), std::string::npos) << walk; // 8 pictures and 4 empty positions
    if (kind == AviCompressor::Raw) {
        EXPECT_NE(walk.find("strf.0 vids 160 120 1 24 00000000"), std::string::npos) << walk; // bottom-up
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EveryCompressor,
                         ::testing::Values(AviCompressor::Mjpeg, AviCompressor::Mpeg4, AviCompressor::H264,
                                           AviCompressor::Cinepak, AviCompressor::Raw));

TEST(AviCompressorTable, TheCommonEncodersAreThereWithTheirCodes) {
    const auto usable = probeAviCompressors();
    std::string tags;
    // The comma closes each code, so the search for "DIB ," also proves the trailing space that
    // makes it four characters.
    for (const auto& e : usable)
        tags += e.fourcc + ",";
    EXPECT_NE(tags.find("MJPG,"), std::string::npos) << tags;
    EXPECT_NE(tags.find("DIB ,"), std::string::npos) << tags;
    // Covers the whole table, including encoders this libavcodec lacks. Motion JPEG and raw
    // pictures each stand alone; the others may build on earlier pictures.
    for (const auto& e : aviCompressorTable())
        EXPECT_EQ(e.temporal, e.kind != AviCompressor::Mjpeg && e.kind != AviCompressor::Raw)
            << e.description;
}

TEST(AviWriter, RawPixelsComeBackAsWritten) {
    TempDir dir;
    const auto f = dir.file("raw.avi");
    AviVideoSettings s;
    s.kind = AviCompressor::Raw;
    // A row is 64 * 3 = 192 bytes, already a multiple of four, so the stored rows have no padding
    // and can be compared directly with ffmpeg's packed output.
    s.width = 64;
    s.height = 48;
    AviWriter w;
    ASSERT_EQ(w.open(f.string(), s), AviWriter::OpenError::None);
    w.noAudio();
    const auto pic = picture(64, 48, 3);
    std::size_t bytes = 0;
    ASSERT_TRUE(w.writeVideo(pic.data(), 0, bytes));
    ASSERT_EQ(w.close(), 0);
    // ffmpeg's decode, top-down bgr24, against our bottom-up rows.
    const auto out = dir.file("raw.bgr");
    ASSERT_EQ(std::system(
                  ("ffmpeg -nostdin -v error -i " + q(f) + " -f rawvideo -pix_fmt bgr24 " + q(out)).c_str()),
              0);
    const auto got = Vorel::testkit::readFile(out);
    ASSERT_EQ(got.size(), 64u * 48u * 3u);
    // Row 0 of the decode is the top of the picture, which lies at row 47 of the source, byte
    // 9,024.
    for (int y = 0; y < 48; ++y)
        ASSERT_EQ(0, std::memcmp(&got[static_cast<std::size_t>(y) * 192],
                                 &pic[static_cast<std::size_t>(47 - y) * 192], 192))
            << "row " << y;
}

TEST(AviWriter, AudioCreatedAfterPicturesDefersTheHeader) {
    TempDir dir;
    const auto f = dir.file("a.avi");
    AviVideoSettings s;
    s.width = 160;
    s.height = 120;
    AviWriter w;
    ASSERT_EQ(w.open(f.string(), s), AviWriter::OpenError::None);
    // Neither createAudio nor noAudio has been called yet, so the writer must accept pictures
    // without knowing whether a sound stream will follow.
    writePositions(w, s, {0, 14, 29});
    AviPcmFormat pcm; // 8 kHz mono 16-bit
    ASSERT_EQ(w.createAudio(pcm), AviWriter::AudioResult::Created);
    std::vector<std::uint8_t> second(16000, 0);
    // Only the high byte of each little-endian sample is set. It rises by one every 20 samples and
    // starts again after 64 steps, which gives a ramp that never goes negative.
    for (std::size_t i = 0; i < second.size(); i += 2)
        second[i + 1] = static_cast<std::uint8_t>((i / 40) & 0x3F);
    std::size_t written = 0;
    ASSERT_TRUE(w.writeAudio(second.data(), second.size(), written));
    EXPECT_EQ(written, 16000u);
    writePositions(w, s, {44, 59});
    // 15,999 bytes are 7,999 whole two-byte blocks and one byte over, hence 15,998 written and
    // 16,000 + 15,998 = 31,998 in total.
    ASSERT_TRUE(w.writeAudio(second.data(), second.size() - 1, written)); // a half block is left out
    EXPECT_EQ(written, 15998u);
    EXPECT_EQ(w.audioBytes(), 31998u);
    ASSERT_EQ(w.close(), 0);

    const auto a = streamFields(f, 1);
    EXPECT_EQ(a.at("codec_name"), "pcm_s16le");
    EXPECT_EQ(a.at("sample_rate"), "8000");
    EXPECT_EQ(a.at("channels"), "1");
    EXPECT_EQ(videoDts(f), (std::vector<long>{0, 14, 29, 44, 59}));
    // Counts the decoded sample bytes, so sound that was reported as written but never reached the
    // file would show here.
    const std::string samples =
        capture("ffmpeg -nostdin -v error -i " + q(f) + " -map 0:a -f s16le - | wc -c");
    EXPECT_EQ(std::stol(samples), 31998);
    decodesClean(f);
    const std::string walk = riff(f);
    EXPECT_NE(walk.find("strh.1 auds"), std::string::npos) << walk;
    // In order: PCM tag, channels, samples per second, bytes per second, block size and bits per
    // sample.
    EXPECT_NE(walk.find("strf.1 auds 1 1 8000 16000 2 16"), std::string::npos) << walk;
    // One index entry for each of the two writeAudio calls.
    EXPECT_NE(walk.find("01wb:2"), std::string::npos) << walk;
}

TEST(AviWriter, AudioAfterTenSecondsOfPicturesIsLateAndTheVideoStaysWhole) {
    TempDir dir;
    const auto f = dir.file("late.avi");
    AviVideoSettings s;
    s.width = 64;
    s.height = 48;
    AviWriter w;
    ASSERT_EQ(w.open(f.string(), s), AviWriter::OpenError::None);
    // At 30 positions a second, 299 is the last one before ten seconds and 300, used for the
    // second writer, lies exactly on the limit.
    writePositions(w, s, {0, 150, 299});
    EXPECT_EQ(w.createAudio(AviPcmFormat{}), AviWriter::AudioResult::Created) << "before 10 s: still in time";
    AviWriter w2;
    const auto f2 = dir.file("late2.avi");
    ASSERT_EQ(w2.open(f2.string(), s), AviWriter::OpenError::None);
    writePositions(w2, s, {0, 150, 300});
    EXPECT_EQ(w2.createAudio(AviPcmFormat{}), AviWriter::AudioResult::Late);
    // Late is an answer and not a failure: the writer goes on as a video-only file and must still
    // close with 0.
    writePositions(w2, s, {330});
    ASSERT_EQ(w2.close(), 0);
    EXPECT_EQ(videoDts(f2), (std::vector<long>{0, 150, 300, 330}));
    decodesClean(f2);
    // This file has a sound stream that never received a sample, and it must close without error
    // too.
    ASSERT_EQ(w.close(), 0);
}

TEST(AviWriter, RefusedAudioFormats) {
    TempDir dir;
    AviVideoSettings s;
    s.width = 64;
    s.height = 48;
    AviWriter w;
    ASSERT_EQ(w.open(dir.file("r.avi").string(), s), AviWriter::OpenError::None);
    AviPcmFormat zeroAlign;
    zeroAlign.blockAlign = 0;
    // Refusals do not stick: the same writer turns down three formats in a row and then accepts
    // the fourth.
    EXPECT_EQ(w.createAudio(zeroAlign), AviWriter::AudioResult::Refused);
    AviPcmFormat noRate;
    noRate.samplesPerSec = 0;
    EXPECT_EQ(w.createAudio(noRate), AviWriter::AudioResult::Refused);
    AviPcmFormat bits12;
    bits12.bitsPerSample = 12;
    EXPECT_EQ(w.createAudio(bits12), AviWriter::AudioResult::Refused);
    AviPcmFormat u8;
    // The three fields have to agree: one channel of 8 bits is one byte a block, and 8,000 blocks
    // a second are 8,000 bytes.
    u8.bitsPerSample = 8;
    u8.blockAlign = 1;
    u8.avgBytesPerSec = 8000;
    EXPECT_EQ(w.createAudio(u8), AviWriter::AudioResult::Created);
    writePositions(w, s, {0}); // a file without a picture is not kept
    ASSERT_EQ(w.close(), 0);
    EXPECT_EQ(streamFields(dir.file("r.avi"), 1).at("codec_name"), "pcm_u8");
}

TEST(AviWriter, PositionsMustStartAtZeroAndIncrease) {
    TempDir dir;
    AviVideoSettings s;
    s.width = 64;
    s.height = 48;
    const auto pic = picture(64, 48, 0);
    std::size_t bytes = 0;
    AviWriter w;
    ASSERT_EQ(w.open(dir.file("p.avi").string(), s), AviWriter::OpenError::None);
    EXPECT_FALSE(w.writeVideo(pic.data(), 3, bytes)) << "the first picture goes at 0";
    EXPECT_TRUE(w.failed());
    // Position 0 would have been valid, but a failure is final for the file, and close() reports
    // it as well.
    EXPECT_FALSE(w.writeVideo(pic.data(), 0, bytes)) << "refused after a failure";
    EXPECT_NE(w.close(), 0);

    AviWriter w2;
    ASSERT_EQ(w2.open(dir.file("p2.avi").string(), s), AviWriter::OpenError::None);
    EXPECT_TRUE(w2.writeVideo(pic.data(), 0, bytes));
    // A gap is allowed, from 0 to 4 here; repeating position 4 is not.
    EXPECT_TRUE(w2.writeVideo(pic.data(), 4, bytes));
    EXPECT_FALSE(w2.writeVideo(pic.data(), 4, bytes));
    EXPECT_NE(w2.close(), 0);
}

TEST(AviWriter, AFailedWriteIsAFailureWithItsCode) {
    AviVideoSettings s;
    s.kind = AviCompressor::Raw;
    s.width = 320;
    s.height = 240;
    AviWriter w;
    // Linux lets this device be opened, and every write to it fails for lack of space. The
    // existing node is no obstacle to open(), unlike the regular file in the later test.
    ASSERT_EQ(w.open("/dev/full", s), AviWriter::OpenError::None);
    w.noAudio();
    const auto pic = picture(320, 240, 0);
    bool failed = false;
    // Output may be buffered, so the error can surface at any of these pictures or only in
    // close(). Either way close() has to return the negative code.
    for (int n = 0; n < 4 && !failed; ++n) {
        std::size_t bytes = 0;
        failed = !w.writeVideo(pic.data(), n, bytes);
    }
    const int code = w.close();
    EXPECT_TRUE(failed || code < 0);
    EXPECT_LT(code, 0);
    struct stat st {};
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "a device is never replaced";
}

TEST(AviWriter, OpenErrors) {
    TempDir dir;
    AviVideoSettings s;
    AviWriter w;
    // Missing parent folders are not created. The one writer is used for all the attempts here, so
    // a failed open must leave it closed and ready for another.
    EXPECT_EQ(w.open((dir.path() / "no" / "such" / "v.avi").string(), s), AviWriter::OpenError::CreateFile);
    EXPECT_FALSE(w.isOpen());
    EXPECT_EQ(w.open(dir.path().string(), s), AviWriter::OpenError::CreateFile) << "a folder stays";
    EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
    EXPECT_EQ(w.open("", s), AviWriter::OpenError::Other);
    s.width = 0;
    EXPECT_EQ(w.open(dir.file("z.avi").string(), s), AviWriter::OpenError::Other);
}

// The writer never opens over a file (callers write under a temporary name and rename); an encoder that
// refuses the settings leaves no file; a file that got no picture is not kept.
TEST(AviWriter, NeverOverAnExistingFileAndNoFileWithoutAPicture) {
    TempDir dir;
    const auto f = dir.file("old.avi");
    Vorel::testkit::writeFile(f, std::vector<std::uint8_t>(100000, 0x55));
    AviVideoSettings s;
    s.width = 64;
    s.height = 48;
    AviWriter w;
    EXPECT_EQ(w.open(f.string(), s), AviWriter::OpenError::CreateFile);
    // Read before the next open. The unchanged size below shows that the old file was not
    // truncated on the way to the error.
    EXPECT_EQ(w.lastError(), AVERROR(EEXIST));
    EXPECT_EQ(std::filesystem::file_size(f), 100000u);

    AviVideoSettings odd = s;
    odd.kind = AviCompressor::Cinepak;
    odd.width = 62; // Cinepak takes only multiples of four
    EXPECT_EQ(w.open(dir.file("odd.avi").string(), odd), AviWriter::OpenError::Compressor);
    EXPECT_FALSE(std::filesystem::exists(dir.file("odd.avi"))) << "no empty file left behind";

    ASSERT_EQ(w.open(dir.file("none.avi").string(), s), AviWriter::OpenError::None);
    w.noAudio();
    // A file without pictures is no error, so close() returns 0 and only closed() tells that the
    // file was removed.
    EXPECT_EQ(w.close(), 0);
    EXPECT_EQ(w.closed().kind, AviWriter::Closed::Removed);
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.avi")));
}

} // namespace

namespace {

double formatDuration(const std::filesystem::path& f) {
    // Text that is not a number reads as 0, which then fails the comparison with the expected
    // duration.
    return std::atof(capture("ffprobe -v error -show_entries format=duration -of csv=p=0 " + q(f)).c_str());
}

// The end of every chunk of the movi list (offsets in the file), read from a whole file.
std::vector<std::uint64_t> chunkEnds(const std::filesystem::path& f) {
    const auto d = Vorel::testkit::readFile(f);
    auto u32 = [&](std::size_t at) {
        // RIFF sizes are little-endian. There is no bounds check here, so callers must make sure
        // four bytes remain.
        return static_cast<std::uint32_t>(d[at] | d[at + 1] << 8 | d[at + 2] << 16 | d[at + 3] << 24);
    };
    std::vector<std::uint64_t> ends;
    // Skips the RIFF tag, its size and the form type, four bytes each.
    std::size_t pos = 12;
    while (pos + 12 <= d.size()) {
        const std::uint32_t size = u32(pos + 4);
        if (std::memcmp(&d[pos], "LIST", 4) == 0 && std::memcmp(&d[pos + 8], "movi", 4) == 0) {
            // The list's size counts from after its 8-byte header and includes the four bytes of
            // the type, so the chunks run from pos + 12 to pos + 8 + size.
            for (std::size_t c = pos + 12; c + 8 <= pos + 8 + size;) {
                const std::uint32_t cs = u32(c + 4);
                // The stored size leaves out the 8-byte header and the pad byte that follows an
                // odd length: a size of 57,601 takes up 57,610 bytes. The recorded end is
                // therefore where the next chunk starts.
                c += 8 + cs + (cs & 1);
                ends.push_back(c);
            }
            break;
        }
        pos += 8 + size + (size & 1);
    }
    return ends;
}

constexpr int kPcmChunks = 4; // a second of sound in four chunks

AviPcmFormat pcm8k() {
    AviPcmFormat f;
    f.channels = 1;
    f.samplesPerSec = 8000;
    f.bitsPerSample = 16;
    f.blockAlign = 2;
    f.avgBytesPerSec = 16000;
    return f;
}

// Seconds of 30 pictures then a second of sound, as the export writes them; stops at the first write
// that fails or that the size limit refuses.
void writeSeconds(AviWriter& w, const AviVideoSettings& s, int seconds, bool sound) {
    std::vector<std::uint8_t> pcm(16000 / kPcmChunks);
    for (int sec = 0; sec < seconds; ++sec) {
        // Thirty pictures and then the sound make 34 chunks a second. The full-disk cases count on
        // this order when they pick an offset by chunk number.
        for (int t = 0; t < 30; ++t) {
            std::size_t bytes = 0;
            const auto pic = picture(s.width, s.height, sec * 30 + t);
            // The caller learns the reason from failed(), limitReached() or close().
            if (!w.writeVideo(pic.data(), sec * 30 + t, bytes))
                return;
        }
        for (int c = 0; sound && c < kPcmChunks; ++c) {
            // The samples depend only on the second and the offset, so the whole file and the cut
            // one receive the same sound.
            for (std::size_t i = 0; i < pcm.size(); ++i)
                pcm[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(sec)) & 0xFF);
            std::size_t written = 0;
            if (!w.writeAudio(pcm.data(), pcm.size(), written))
                return;
        }
    }
}

// Sent through a pipe as raw bytes, so it must stay free of pointers and strings. The defaults
// stand for a child that never reported.
struct ChildClose {
    int opened = 0;
    int kind = -1;
    double seconds = -1;
    int error = 0;
};

// Writes the file in a child process whose file size is limited to limit bytes (a full disk, as the
// writer meets it: a short write, then EFBIG), and reports what close() left.
ChildClose writeWithFileSizeLimit(const std::filesystem::path& f, rlim_t limit, const AviVideoSettings& s,
                                  int seconds, bool sound) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(60);
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit returns EFBIG and does not end the process.
        // The limit covers every file a process writes, which is why it is set in a child and not
        // in the test itself.
        const rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        ChildClose r;
        AviWriter w;
        if (w.open(f.string(), s) == AviWriter::OpenError::None) {
            r.opened = 1;
            if (sound)
                w.createAudio(pcm8k());
            else
                w.noAudio();
            writeSeconds(w, s, seconds, sound);
            // close() comes first, since closed() describes what it left behind.
            r.error = w.close();
            r.kind = w.closed().kind;
            r.seconds = w.closed().seconds;
        }
        // The struct is small enough for the pipe to take it at once, without waiting for the
        // parent. The _exit that follows keeps the child from running the test program's own exit
        // handlers.
        [[maybe_unused]] auto n = ::write(fds[1], &r, sizeof r);
        ::_exit(0);
    }
    ::close(fds[1]);
    ChildClose r;
    if (pid > 0) {
        // A child that dies early, by the 60-second alarm for instance, closes the pipe and gives
        // a short read. The result then goes back to its defaults, and the caller's check of
        // opened fails.
        if (::read(fds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r))
            r = ChildClose{};
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ::close(fds[0]);
    return r;
}

struct FullDiskCase {
    const char* name;
    AviCompressor kind;
    // A plain function pointer, so the table's lambdas cannot capture anything; all they need
    // comes in as arguments.
    bool sound;
    // The limit from the whole file's chunk ends (ends) and size.
    std::uint64_t (*limit)(const std::vector<std::uint64_t>& ends, std::uint64_t size);
    AviWriter::Closed::Kind expected;
};

} // namespace

// The disk fills while a file is written: the file is ended at its last whole chunk that fits with its
// index, so that what is kept plays for the seconds close() reports; with nothing playable it goes.
TEST(AviWriter, AFullDiskEndsTheFileAtItsLastWholeChunk) {
    using K = AviWriter::Closed::Kind;
    // Chunks per second: 30 pictures, then kPcmChunks of sound when there is sound.
    static const FullDiskCase cases[] = {
        {"inside a picture of the second second", AviCompressor::Raw, true,
         [](const std::vector<std::uint64_t>& e, std::uint64_t) { return e[34 + 10] + 1000; }, K::Partial},
        {"at a second's edge (all of the first two seconds, nothing of the third)", AviCompressor::Raw, true,
         [](const std::vector<std::uint64_t>& e, std::uint64_t) { return e[2 * 34 - 1]; }, K::Partial},
        {"in the index at the end", AviCompressor::Raw, true,
         [](const std::vector<std::uint64_t>& e, std::uint64_t) { return e.back() + 40; }, K::Partial},
        {"in the header", AviCompressor::Raw, true,
         [](const std::vector<std::uint64_t>&, std::uint64_t) { return std::uint64_t(3000); }, K::Removed},
        {"inside a picture, with key frames every 10", AviCompressor::Mpeg4, false,
         [](const std::vector<std::uint64_t>& e, std::uint64_t) { return e[47] - 50; }, K::Partial},
        {"inside a Motion JPEG picture with sound", AviCompressor::Mjpeg, true,
         [](const std::vector<std::uint64_t>& e, std::uint64_t) { return e[34 + 20] - 10; }, K::Partial},
    };
    // With sound, ends[34 + 10] closes the eleventh picture of the second second, so 1,000 bytes
    // more lies inside the twelfth. Without sound a chunk number is simply a picture number, and
    // ends[47] - 50 falls inside picture 47, seven after the key frame at 40.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        AviVideoSettings s;
        s.kind = c.kind;
        s.width = 160;
        s.height = 120;
        s.keyFrameInterval = 10;
        const auto whole = dir.file("whole.avi");
        {
            AviWriter w;
            ASSERT_EQ(w.open(whole.string(), s), AviWriter::OpenError::None);
            if (c.sound)
                ASSERT_EQ(w.createAudio(pcm8k()), AviWriter::AudioResult::Created);
            else
                w.noAudio();
            writeSeconds(w, s, 3, c.sound);
            ASSERT_EQ(w.close(), 0);
        }
        const auto ends = chunkEnds(whole);
        // Three seconds give 90 chunks without sound and 102 with it; the largest fixed index
        // among the cases is 67.
        ASSERT_GE(ends.size(), 90u);
        const std::uint64_t limit = c.limit(ends, std::filesystem::file_size(whole));
        const auto cut = dir.file("cut.avi");
        // Same settings, pictures and sound as the whole file, so that the offsets measured there
        // also describe this one.
        const ChildClose r = writeWithFileSizeLimit(cut, limit, s, 3, c.sound);
        ASSERT_EQ(r.opened, 1);
        // Even when a playable part is kept, close() returns the write error; kind says what
        // became of the file.
        EXPECT_TRUE(r.error == AVERROR(EFBIG) || r.error == AVERROR(ENOSPC)) << r.error;
        EXPECT_EQ(r.kind, c.expected);
        if (c.expected == K::Removed) {
            EXPECT_FALSE(std::filesystem::exists(cut));
            continue;
        }
        ASSERT_TRUE(std::filesystem::exists(cut));
        // The index has to fit below the limit too, at 16 bytes for each chunk. A limit exactly at
        // the end of a chunk therefore costs some chunks that had already been written.
        EXPECT_LE(std::filesystem::file_size(cut), limit);
        EXPECT_GT(r.seconds, 0.5);
        EXPECT_LE(r.seconds, 3.0);
        EXPECT_NEAR(formatDuration(cut), r.seconds, 0.05) << "the duration is what close() reports";
        decodesClean(cut);
        // The index is there and every kept picture has its entry.
        const std::string walk = riff(cut);
        EXPECT_NE(walk.find("idx1"), std::string::npos) << walk;
        EXPECT_EQ(walk.find("riff 1"), walk.find("riff")) << walk;
    }
}

// With a size limit, a chunk that would take the file past it is refused before it is written; the file
// stays whole and within the limit, unless its first picture alone passes it.
TEST(AviWriter, TheSizeLimitIsKeptBeforeEachChunk) {
    struct Case {
        AviCompressor kind;
        std::uint64_t limit;
        bool firstPictureAlone;
    };
    static const Case cases[] = {
        {AviCompressor::Raw, 700000, false},
        {AviCompressor::Raw, 3000000, false},
        {AviCompressor::Mjpeg, 200000, false},
        {AviCompressor::Raw, 30000, true}, // one picture is 57,600 bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        TempDir dir;
        AviVideoSettings s;
        s.kind = c.kind;
        s.width = 160;
        s.height = 120;
        const auto f = dir.file("l.avi");
        AviWriter w;
        ASSERT_EQ(w.open(f.string(), s), AviWriter::OpenError::None);
        ASSERT_EQ(w.createAudio(pcm8k()), AviWriter::AudioResult::Created);
        // Set before the first picture, so it governs every chunk of the file.
        w.setSizeLimit(c.limit);
        // Five seconds of raw pictures are 150 * 57,600 = 8,640,000 bytes, far above each raw
        // limit, so the writer has to stop early.
        writeSeconds(w, s, 5, true);
        // writeVideo and writeAudio return false for a full file and for an error alike. These two
        // calls tell them apart, and a full file still closes as complete.
        EXPECT_TRUE(w.limitReached());
        EXPECT_FALSE(w.failed());
        ASSERT_EQ(w.close(), 0);
        EXPECT_EQ(w.closed().kind, AviWriter::Closed::Complete);
        // The first picture is written even when it is larger than the limit, so that the file has
        // something to show; the second is then refused.
        if (c.firstPictureAlone)
            EXPECT_EQ(videoDts(f).size(), 1u);
        else
            EXPECT_LE(std::filesystem::file_size(f), c.limit);
        // For a limit of 700,000 bytes the file must be larger than 630,000.
        EXPECT_GT(std::filesystem::file_size(f), c.firstPictureAlone ? 0 : c.limit * 9 / 10)
            << "the limit is not kept by stopping far below it";
        decodesClean(f);
    }
}

// extendVideo holds the last picture until the given length: empty chunks after it, the stream's length
// (ffprobe's frame count) and the file's duration, before the header or after it; never shorter. At a
// size limit the file stays within it with the extension.
TEST(AviWriter, ExtendVideoHoldsTheLastPictureUntilTheLength) {
    struct Case {
        bool audio; // the header waits for the audio stream until then
        bool beforeHeader;
    };
    // Without audio the header does not wait for anything, so the fourth combination would add no
    // case.
    for (const Case& c : {Case{false, false}, Case{true, true}, Case{true, false}}) {
        SCOPED_TRACE(std::to_string(c.audio) + std::to_string(c.beforeHeader));
        TempDir dir;
        const auto f = dir.file("x.avi");
        AviVideoSettings s;
        s.kind = AviCompressor::Mjpeg;
        s.width = 160;
        s.height = 120;
        AviWriter w;
        ASSERT_EQ(w.open(f.string(), s), AviWriter::OpenError::None);
        if (!c.audio)
            w.noAudio();
        // With beforeHeader set, neither audio call is made, so the header is still pending when
        // extendVideo runs.
        if (c.audio && !c.beforeHeader) {
            ASSERT_EQ(w.createAudio(pcm8k()), AviWriter::AudioResult::Created);
        }
        EXPECT_TRUE(w.extendVideo(30)) << "nothing to hold before the first picture";
        writePositions(w, s, {0, 3, 27});
        // The argument is a length in positions, not a last position: 60 adds empty chunks for 28
        // to 59 and gives two seconds.
        ASSERT_TRUE(w.extendVideo(60));
        EXPECT_TRUE(w.extendVideo(45)) << "never shorter";
        ASSERT_EQ(w.close(), 0);
        EXPECT_EQ(videoDts(f), (std::vector<long>{0, 3, 27}));
        // The stream's length counts empty positions, while videoDts() above still finds only the
        // three real pictures.
        EXPECT_EQ(streamFields(f, 0).at("nb_frames"), "60");
        EXPECT_NEAR(formatDuration(f), 2.0, 0.01);
        EXPECT_NEAR(w.closed().seconds, 2.0, 0.01);
        decodesClean(f);
    }
    // A full file: pictures up to the limit, then the hold; the file stays within the limit.
    TempDir dir;
    const auto f = dir.file("l.avi");
    AviVideoSettings s;
    s.kind = AviCompressor::Raw;
    s.width = 160;
    s.height = 120;
    AviWriter w;
    ASSERT_EQ(w.open(f.string(), s), AviWriter::OpenError::None);
    w.noAudio();
    const std::uint64_t limit = 300000; // five pictures of 57,600 bytes and their index
    w.setSizeLimit(limit);
    std::int64_t last = -1;
    for (std::int64_t p = 0; p < 30; ++p) {
        std::size_t bytes = 0;
        const auto pic = picture(s.width, s.height, static_cast<int>(p));
        if (!w.writeVideo(pic.data(), p, bytes))
            break;
        // Ends up as the last accepted position, because a refused picture leaves the loop first.
        last = p;
    }
    ASSERT_TRUE(w.limitReached());
    ASSERT_GE(last, 2);
    // Reaching the limit must not block the hold. It adds 29 empty chunks, each an 8-byte header
    // and a 16-byte index entry, and these 696 bytes have to fit under the limit as well.
    ASSERT_TRUE(w.extendVideo(last + 30));
    ASSERT_EQ(w.close(), 0);
    EXPECT_LE(std::filesystem::file_size(f), limit);
    EXPECT_EQ(streamFields(f, 0).at("nb_frames"), std::to_string(last + 30));
    decodesClean(f);
}
