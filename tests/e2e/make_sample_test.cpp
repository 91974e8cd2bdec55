// make-sample end to end: the written image read back by an independent python reader (frames, order,
// fingerprints, digests against the manifest), its streams decoded by ffmpeg and by our decoder adapters.

#include "media/codecs/DrVideoDecoderH264.h"
#include "media/codecs/DrVideoDecoderJPEG.h"
#include "media/codecs/DrVideoDecoderMLJPEG.h"
#include "media/codecs/DrVideoDecoderMPEG4.h"
#include "storage/records/IFingerPrint.h"
#include "testkit/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/fixtures/CodedStreams.h"

using namespace reeltest;
using namespace Vorel::codec;

namespace {

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (p == nullptr)
        return "popen failed";
    char buf[4096];
    size_t got = 0;
    while ((got = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, got);
    const int status = ::pclose(p);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        out += " [exit " + std::to_string(WEXITSTATUS(status)) + "]";
    return out;
}

std::string makeSample(const std::string& out, const std::string& args) {
    return run(std::string(REEL_BINARY_DIR) + "/make-sample --out '" + out + "' " + args);
}

std::string seedHex() {
    return Vorel::testkit::hexText(Vorel::IFingerPrint::defaultSeed());
}

// The python reader's verdict on an image and its manifest; it leaves the streams in dir.
std::string oracle(const TempDir& dir, const std::string& image, uint64_t executableSize = 0) {
    return run("python3 " REEL_SOURCE_DIR "/tests/e2e/sample_oracle.py '" + image + "' '" + image +
               ".frames.json' " + std::to_string(executableSize) + " " + seedHex() + " '" + dir.file("") +
               "'");
}

std::vector<Bytes> readPackets(const std::string& path) {
    const Bytes all = readBytes(path);
    std::vector<Bytes> out;
    for (size_t at = 0; at + 4 <= all.size();) {
        uint32_t n = 0;
        std::memcpy(&n, all.data() + at, 4);
        at += 4;
        if (n > all.size() - at)
            break;
        out.emplace_back(all.begin() + long(at), all.begin() + long(at + n));
        at += n;
    }
    return out;
}

double psnr(const uint8_t* a, const uint8_t* b, size_t n) {
    double se = 0;
    for (size_t i = 0; i < n; ++i)
        se += (a[i] - b[i]) * double(a[i] - b[i]);
    return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * n / se);
}

constexpr int W = 176, H = 144, Seconds = 2, Fps = 5;

} // namespace

// One camera per codec: every stored frame is in the manifest in merge order with verdict 1, each
// camera's stream decodes in ffmpeg to one picture per video frame, and our adapters give the same
// pictures (exact for the library codecs, close for our own H.263 decoder).
TEST(MakeSample, EveryCodecRoundTripsThroughTheImage) {
    TempDir dir;
    const std::string image = dir.file("s.zvd");
    ASSERT_EQ(makeSample(image,
                         "--cameras 4 --codec mpeg4,h264,jpeg,mljpeg --seconds 2 --fps 5 --size 176x144 "
                         "--key-interval 4 --audio ulaw --textin --second-generation"),
              "");
    const int frames = 4 * 2 * Seconds * Fps * 2; // cameras, video and sound, generations
    EXPECT_EQ(oracle(dir, image), "ok " + std::to_string(frames) + "\n");

    struct Case {
        int camera;
        const char* ext;
        const char* format;
        std::unique_ptr<DrVideoDecoder> decoder;
        double minPsnr; // 0: within tolerance of every sample
        int tolerance;
    };
    // JPEG's full range comes out of the adapter in the studio range; ffmpeg's own range conversion of its
    // decode (yuv420p) may round one step apart.
    Case cases[] = {{0, "m4v", "m4v", std::make_unique<DrVideoDecoderMPEG4>(4), 0, 0},
                    {1, "h264", "h264", std::make_unique<DrVideoDecoderH264>(4), 0, 0},
                    {2, "mjpeg", "mjpeg", std::make_unique<DrVideoDecoderJPEG>(4), 0, 1},
                    {3, "h263", "h263", std::make_unique<DrVideoDecoderMLJPEG>(4), 45, 0}};
    const size_t ys = size_t(W) * H, pic = ys * 3 / 2;
    for (Case& c : cases) {
        const std::string cam = dir.file("cam" + std::to_string(c.camera));
        std::vector<Bytes> ref = referenceDecode(cam + "." + c.ext, c.format, "yuv420p", pic, cam + ".yuv");
        const std::vector<Bytes> packets = readPackets(cam + ".packets");
        ASSERT_EQ(ref.size(), size_t(2 * Seconds * Fps)) << c.ext;
        ASSERT_EQ(packets.size(), ref.size()) << c.ext;
        for (size_t i = 0; i < packets.size(); ++i) {
            Bytes out(pic + 64);
            DecodeRequest r;
            r.data = packets[i].data();
            r.length = int32_t(packets[i].size());
            r.channel = uint16_t(c.camera);
            r.output = out.data();
            r.outputCapacity = pic;
            r.progressive = 1;
            r.sizeCode = 14;
            if (c.minPsnr == 0) {
                r.width = W;
                r.height = H;
            }
            ASSERT_TRUE(c.decoder->decode(r)) << c.ext << " picture " << i;
            ASSERT_EQ(r.width, W);
            ASSERT_EQ(r.height, H);
            const Bytes expect = i420ToYv12(ref[i], W, H);
            if (c.minPsnr == 0) {
                int worst = 0;
                for (size_t b = 0; b < pic; ++b)
                    worst = std::max(worst, std::abs(int(out[b]) - int(expect[b])));
                EXPECT_LE(worst, c.tolerance) << c.ext << " picture " << i;
            } else
                EXPECT_GE(psnr(out.data(), expect.data(), pic), c.minPsnr) << c.ext << " picture " << i;
        }
    }
}

// Damage on purpose: the flipped frame fails its fingerprint where the manifest says verdict 2; an
// image appended to an executable reads the same behind it.
TEST(MakeSample, FlippedFrameAndExecutableForm) {
    TempDir dir;
    const std::string image = dir.file("f.zvd");
    ASSERT_EQ(
        makeSample(image, "--cameras 2 --codec mpeg4 --seconds 1 --fps 5 --size 176x144 --flip-frame 3"), "");
    EXPECT_EQ(oracle(dir, image), "ok 20\n");
    const Bytes manifest = readBytes(image + ".frames.json");
    const std::string json(manifest.begin(), manifest.end());
    size_t bad = 0;
    for (size_t at = json.find("\"verdict\": 2"); at != std::string::npos;
         at = json.find("\"verdict\": 2", at + 1))
        ++bad;
    EXPECT_EQ(bad, 1u);

    const std::string exe = dir.file("player");
    writeBytes(exe, Bytes(300000, 0x7F));
    const std::string cast = dir.file("cast");
    ASSERT_EQ(
        makeSample(cast, "--cameras 1 --codec jpeg --seconds 1 --fps 5 --size 176x144 --exe '" + exe + "'"),
        "");
    EXPECT_EQ(oracle(dir, cast, 1u << 20), "ok 10\n");
}

// Bad options are refused with a message and no image; a password is never taken from the command line.
TEST(MakeSample, RefusesBadOptions) {
    TempDir dir;
    const std::string image = dir.file("x.zvd");
    for (const char* args :
         {"--cameras 33", "--codec vp9", "--size 17x16", "--audio mp3", "--fps 0", "--password secret",
          "--password-file /nonexistent/pw", "--password-file - </dev/null", "--seconds", "--gap 3",
          "--gap 0,1", "--gap 1,0", "--gap 1,2,3", "--seconds 2 --gap 2,1", "--spread 0", "--spread 1,0",
          "--spread 1,2,3", "--spread x"}) {
        const std::string out = makeSample(image, args);
        EXPECT_NE(out.find("[exit"), std::string::npos) << args;
        EXPECT_NE(out.find("make-sample: "), std::string::npos) << args;
    }
}

// A protected sample stores MD5 of the password's bytes (read from standard input), and the password is
// never printed.
TEST(MakeSample, PasswordIsStoredAsItsDigest) {
    TempDir dir;
    const std::string image = dir.file("p.zvd");
    writeBytes(dir.file("pw"), Bytes{'O', 'p', 'e', 'n', ' ', 's', '3', 's', 'a', 'm', 'e', '\n'});
    ASSERT_EQ(makeSample(image,
                         "--cameras 1 --codec jpeg --seconds 1 --fps 2 --size 176x144 --password-file - < '" +
                             dir.file("pw") + "'"),
              "");
    const std::string py = "import hashlib,struct,sys\n"
                           "img=open(sys.argv[1],'rb').read()\n"
                           "info=1<<20\n"
                           "n=struct.unpack_from('<H',img,info+33)[0]\n"
                           "at=info+104+64*n\n"
                           "print(img[at], img[at+1:at+17]==hashlib.md5(b'Open s3same').digest(),"
                           " img.find(b'Open s3same')<0)\n";
    writeBytes(dir.file("pw.py"), Bytes(py.begin(), py.end()));
    EXPECT_EQ(run("python3 '" + dir.file("pw.py") + "' '" + image + "'"), "1 True True\n");
}

// A password read from standard input that is a terminal is asked for and not echoed, as a password box
// hides it; the image stores its digest.
TEST(MakeSample, APasswordTypedAtATerminalIsAskedForAndNotShown) {
    TempDir dir;
    const std::string image = dir.file("t.zvd");
    const std::string py =
        "import hashlib,os,pty,struct,sys\n"
        "pid,fd=pty.fork()\n"
        "if pid==0: os.execv(sys.argv[1],sys.argv[1:])\n"
        "out=b''; sent=False\n"
        "while True:\n"
        "  try: data=os.read(fd,1024)\n"
        "  except OSError: break\n"
        "  if not data: break\n"
        "  out+=data\n"
        "  if not sent and out.endswith(b'Password: '): os.write(fd,b'Typed w0rd\\n'); sent=True\n"
        "_,status=os.waitpid(pid,0)\n"
        "img=open(sys.argv[3],'rb').read(); at=(1<<20)+104+64*struct.unpack_from('<H',img,(1<<20)+33)[0]\n"
        "print(status, out.replace(b'\\r',b''), img[at], img[at+1:at+17]==hashlib.md5(b'Typed "
        "w0rd').digest())\n";
    EXPECT_EQ(Vorel::testkit::runPython(py, {std::string(REEL_BINARY_DIR) + "/make-sample", "--out", image,
                                             "--cameras", "1", "--codec", "jpeg", "--seconds", "1", "--fps",
                                             "2", "--size", "176x144", "--password-file", "-"}),
              "0 b'Password: \\n' 1 True\n");
}

// Cameras spread over the field clock: the image (read by the python reader) holds each camera's
// pictures its group's offset later, stamped with the second its tick falls in, so the recording's first
// frame belongs to the first group alone.
TEST(MakeSample, SpreadPutsEachCameraGroupTicksLater) {
    struct Case {
        const char* args;
        int cameras, ticks, group;
    };
    const Case cases[] = {{"--cameras 4 --spread 1", 4, 1, 1},
                          {"--cameras 16 --spread 1,8", 16, 1, 8},
                          {"--cameras 3 --spread 30", 3, 30, 1}};
    const std::string py =
        "import json,sys\n"
        "n,t,g=int(sys.argv[2]),int(sys.argv[3]),int(sys.argv[4])\n"
        "e=json.load(open(sys.argv[1]))\n"
        "bad=[]\n"
        "for c in range(n):\n"
        "  v=[x for x in e if x['camera']==c and x['type']!='audio']\n"
        "  for i,x in enumerate(v):\n"
        "    want=i*10+(c//g)*t\n"
        "    if x['tick']!=want or int(x['time'][-2:])!=want//50: bad.append((c,i,x['tick'],x['time']))\n"
        "first=[x['camera'] for x in e if x['tick']==e[0]['tick'] and x['type']!='audio']\n"
        "print(len(bad),bad[:3],first)\n";
    for (const Case& c : cases) {
        TempDir dir;
        const std::string image = dir.file("s.zvd");
        ASSERT_EQ(
            makeSample(image, std::string(c.args) + " --codec mpeg4 --seconds 2 --fps 5 --size 176x144"), "")
            << c.args;
        const int frames = c.cameras * 2 * Seconds * Fps;
        EXPECT_EQ(oracle(dir, image), "ok " + std::to_string(frames) + "\n") << c.args;
        std::string firsts;
        for (int cam = 0; cam < std::min(c.group, c.cameras); ++cam)
            firsts += (cam == 0 ? "" : ", ") + std::to_string(cam);
        EXPECT_EQ(Vorel::testkit::runPython(py, {image + ".frames.json", std::to_string(c.cameras),
                                                 std::to_string(c.ticks), std::to_string(c.group)}),
                  "0 [] [" + firsts + "]\n")
            << c.args;
    }
}
