// The real program's sound as a user hears it: build/ReelRunner on a one-camera clip under its own X server,
// played with the space bar, its sound written by SDL's disk audio driver. Over a few starts, the first
// second of what was played is the outside decoder's decode of the clip's sound from its first block on:
// sox's reference implementation of G.726 (compared at the standard's 14 bits: ffmpeg's G.726 decoder rounds
// differently), ffmpeg's G.711. G.726 decodes with a state carried from frame to frame, G.711 without.

#include "AppTestTools.h"
#include "support/CameraPictures.h"
#include "support/RealProgram.h"

#include "testkit/SoundCompare.h"
#include "testkit/playback/ClipSound.h"

#include <signal.h>

#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using Vorel::testkit::readS16;

constexpr std::size_t kSecond = 8000; // samples of the clips' 8 kHz sound

struct SoundCase {
    const char* audio; // make-sample's --audio
    int shift;         // low bits of each 16-bit sample the comparison ignores
};

// The outside decoder's decode of the clip's coded sound to out (16-bit little-endian): "" or its complaint.
std::string decodeOutside(const SoundCase& c, const std::string& sound, const apptest::TempDir& dir,
                          const std::string& out) {
    if (std::string(c.audio) == "g726") {
        std::ofstream(dir.file("sound.au"), std::ios::binary) << Vorel::testkit::g721AuFile(sound);
        return apptest::shell("sox -V1 '" + dir.file("sound.au") + "' -t raw -e signed -b 16 -L '" + out +
                              "' 2>&1");
    }
    std::ofstream(dir.file("sound.raw"), std::ios::binary) << sound;
    return apptest::shell("ffmpeg -nostdin -hide_banner -loglevel error -y -f mulaw -ar 8000 -ac 1 -i '" +
                          dir.file("sound.raw") + "' -f s16le -acodec pcm_s16le '" + out + "' 2>&1");
}

class RealProgramSound : public testing::TestWithParam<SoundCase> {};

TEST_P(RealProgramSound, FirstSecondIsTheClipsSoundFromItsFirstBlock) {
    const SoundCase& c = GetParam();
    apptest::TempDir dir(std::string("real-sound-") + c.audio);
    const std::string clip = dir.file("clip.zvd");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip +
                             "' --cameras 1 --seconds 4 --fps 10 --size 176x144 --codec jpeg --audio " +
                             c.audio + " 2>&1"),
              "");
    const std::string sound = Vorel::testkit::cameraSound(clip, 0);
    ASSERT_FALSE(sound.empty());
    ASSERT_EQ(decodeOutside(c, sound, dir, dir.file("expected.raw")), "");
    const std::vector<std::int16_t> expected = readS16(dir.file("expected.raw"));
    ASSERT_GE(expected.size(), 3 * kSecond);

    apptest::XServer x(true);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    constexpr int kStarts = 3;
    for (int start = 0; start < kStarts; ++start) {
        SCOPED_TRACE("start " + std::to_string(start + 1));
        const std::string played = dir.file("played" + std::to_string(start) + ".raw");
        const std::string log = dir.file("program" + std::to_string(start) + ".log");
        apptest::Program program(x, {std::string(REEL_BINARY_DIR) + "/ReelRunner", clip}, dir.path().string(),
                                 log, false, {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", played}});
        const std::string window = apptest::findWindow(x, "Reel Runner", 30s);
        ASSERT_FALSE(window.empty()) << apptest::shell("cat '" + log + "'");
        // Play as a user starts it, with the space bar. Playing is known by sound in the device's file (the
        // window's probe of the device at opening may leave the file, but with silence only), never by its
        // growth over a pause: a loaded machine's stall of the device would read as a key not taken, and the
        // press again would pause. Only a key pressed before the window took input is pressed again.
        auto holdsSound = [&] {
            const std::vector<std::int16_t> got = readS16(played);
            return Vorel::testkit::firstSound(got) < got.size();
        };
        for (int press = 0; press < 3 && !holdsSound(); ++press) {
            x.run("xdotool windowactivate --sync " + window + " key space");
            apptest::waitFor(holdsSound, 15s);
        }
        ASSERT_TRUE(holdsSound()) << apptest::shell("cat '" + log + "'");
        // Until a second and a half of sound has been played (the device plays silence before it).
        for (const auto deadline = Clock::now() + 20s; Clock::now() < deadline;) {
            const std::vector<std::int16_t> got = readS16(played);
            if (const std::size_t first = Vorel::testkit::firstSound(got);
                first < got.size() && got.size() - first > 3 * kSecond / 2)
                break;
            std::this_thread::sleep_for(100ms);
        }
        ::kill(program.pid(), SIGTERM);
        EXPECT_EQ(program.waitForEnd(10s), 0) << apptest::shell("cat '" + log + "'");
        EXPECT_EQ(Vorel::testkit::compareFromFirstSound(expected, readS16(played), kSecond, c.shift), "")
            << apptest::shell("cat '" + log + "'");
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, RealProgramSound,
                         testing::Values(SoundCase{"g726", 2}, SoundCase{"ulaw", 0}),
                         [](const testing::TestParamInfo<SoundCase>& info) {
                             return std::string(info.param.audio);
                         });

} // namespace
