// Sound as the program plays it: mu-law frames decoded by the sound manager, played through the sound output
// on the SDL device with SDL's disk driver, land in the driver's file as the PCM ffmpeg decodes from the same
// codes, in order, with silence only where nothing was staged.
#include "media/audio/SoundManager.h"
#include "media/audio/SoundOutput.h"

#include "foundation/PackedTime.h"
#include "support/MediaFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

using namespace Vorel;
using namespace Vorel::common;

namespace {

std::vector<std::int16_t> samples(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = std::int16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return s;
}

std::vector<std::int16_t> trimmed(std::vector<std::int16_t> s) {
    while (!s.empty() && s.back() == 0)
        s.pop_back();
    size_t lead = 0;
    while (lead < s.size() && s[lead] == 0)
        ++lead;
    s.erase(s.begin(), s.begin() + std::ptrdiff_t(lead));
    return s;
}

TEST(SoundDisk, PlayedBytesAreTheDecodedStream) {
    const std::string dir = reeltest::scratchDir("sound_disk");
    const std::string played = dir + "/played.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
    if (!platform::probeSoundDevice())
        GTEST_SKIP() << "SDL's disk audio driver is not available";

    SoundManager manager;
    ASSERT_TRUE(manager.setFormat(74, nullptr, 0)); // mu-law, 512 codes per frame
    const AudioFormat format = manager.audioFormat();
    ASSERT_EQ(format.outputBytesPerFrame, 1024u);

    std::mt19937 rng(7);
    const int frames = 24;
    std::vector<std::uint8_t> codes(size_t(frames) * 512);
    for (auto& c : codes)
        c = std::uint8_t(rng());
    reeltest::writeFile(dir + "/codes.ulaw", codes);
    ASSERT_TRUE(reeltest::run("ffmpeg -loglevel error -y -f mulaw -ar 8000 -ac 1 -i " + dir +
                              "/codes.ulaw -f s16le " + dir + "/ffmpeg.raw"));
    const auto expected = samples(reeltest::readFile(dir + "/ffmpeg.raw"));
    ASSERT_EQ(expected.size(), codes.size());

    platform::SoundNotifyEvent event;
    SoundOutput out;
    ASSERT_EQ(out.open(platform::createSdlSoundDevice(), format, event), SoundResult::ok);
    const std::uint32_t blocks = out.blockCount();
    int next = 0;
    auto feed = [&] {
        if (next < frames) {
            std::vector<std::uint8_t> pcm;
            ASSERT_TRUE(manager.decodeInto(codes.data() + size_t(next) * 512, 512, pcm));
            out.write(std::uint32_t(pcm.size()), pcm.data(), Spot(0, PackedTime(2024, 1, 1, 0, 0, 0), next));
            ++next;
        }
        ASSERT_EQ(out.feedBlock(), SoundResult::ok);
    };
    // Prime the whole buffer, then one block per notification, as the pipeline's audio thread does; then a
    // lap of silence.
    for (std::uint32_t i = 0; i < blocks; ++i)
        feed();
    ASSERT_EQ(out.play(), SoundResult::ok);
    for (std::uint32_t i = 0; i < std::uint32_t(frames) + blocks; ++i) {
        ASSERT_EQ(event.wait(5000), platform::SoundNotifyEvent::Wait::signalled);
        feed();
    }
    out.stop();
    out.release();

    const auto heard = samples(reeltest::readFile(played));
    ASSERT_GT(heard.size(), expected.size());
    EXPECT_EQ(trimmed(heard), trimmed(expected));
}

// Releasing while SDL's callback runs, at every speed: the device is closed (the callback has left) before
// the buffer goes, which the sanitizers check.
TEST(SoundDisk, ReleaseWhilePlayingAtAnySpeed) {
    const std::string dir = reeltest::scratchDir("sound_release");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir + "/played.raw").c_str(), 1);
    if (!platform::probeSoundDevice())
        GTEST_SKIP() << "SDL's disk audio driver is not available";
    SoundManager manager;
    ASSERT_TRUE(manager.setFormat(74, nullptr, 0));
    const std::vector<std::uint8_t> pcm(manager.audioFormat().outputBytesPerFrame, 0x10);
    for (float speed : {1.0f, 2.0f, 0.5f, 1.5f}) {
        platform::SoundNotifyEvent event;
        SoundOutput out;
        ASSERT_EQ(out.open(platform::createSdlSoundDevice(), manager.audioFormat(), event), SoundResult::ok);
        ASSERT_TRUE(out.setSpeed(speed, speed == 1.0f));
        ASSERT_EQ(out.play(), SoundResult::ok);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(event.wait(5000), platform::SoundNotifyEvent::Wait::signalled) << speed;
            out.write(std::uint32_t(pcm.size()), pcm.data(), Spot());
            out.feedBlock();
        }
        out.release(); // the callback is running now
        EXPECT_FALSE(out.isOpen());
    }
}

} // namespace
