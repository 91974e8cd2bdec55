/*
 * Synthesises one camera's sound and codes it a frame at a time. encode() writes the samples
 * straight into the frame owned by SampleEncoder and has it coded, while descriptor() packs the
 * matching stream parameters for the header. Samples depend only on the frame number and the
 * camera, but G.726 is adaptive, so frames have to be encoded in order.
 */
#include "tools/make-sample/SampleAudioEncoder.h"

#include "tools/make-sample/SampleEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>

namespace Vorel::sample {

bool parseAudioCodec(const std::string& name, AudioCodec& codec) {
    if (name == "none")
        codec = AudioCodec::None;
    else if (name == "ulaw")
        codec = AudioCodec::Ulaw;
    else if (name == "alaw")
        codec = AudioCodec::Alaw;
    else if (name == "g726")
        codec = AudioCodec::G726;
    else
        return false;
    return true;
}

struct SampleAudioEncoder::Impl {
    AudioCodec codec;
    int camera;
    int samplesPerFrame;
    bool noise;
    SampleEncoder encoder;
};

// With None the encoder stays closed, and a failed open is not reported here either: both show
// only in isOpen(), and encode() then returns false.
SampleAudioEncoder::SampleAudioEncoder(AudioCodec codec, int camera, int samplesPerFrame, bool noise)
    : impl_(std::make_unique<Impl>()) {
    impl_->codec = codec;
    impl_->noise = noise;
    impl_->camera = camera;
    impl_->samplesPerFrame = samplesPerFrame;
    if (codec == AudioCodec::None)
        return;
    // G.726 codes from the low bits of each byte up: the order our decoder takes by default.
    const char* name = codec == AudioCodec::Ulaw   ? "pcm_mulaw"
                       : codec == AudioCodec::Alaw ? "pcm_alaw"
                                                   : "g726le";
    impl_->encoder.open(
        name,
        [&](AVCodecContext& c) {
            c.sample_rate = sampleRate;
            c.sample_fmt = AV_SAMPLE_FMT_S16;
            av_channel_layout_default(&c.ch_layout, 1);
            // At 8000 samples a second this gives G.726 4 bits a sample and G.711 8, so 320
            // samples become 160 or 320 bytes.
            c.bit_rate = codec == AudioCodec::G726 ? 32000 : 64000;
            c.frame_size = samplesPerFrame;
        },
        [&](AVFrame& f, const AVCodecContext&) {
            f.format = AV_SAMPLE_FMT_S16;
            f.nb_samples = samplesPerFrame;
            av_channel_layout_default(&f.ch_layout, 1);
        });
}

// Defined here because the unique_ptr can only delete Impl where its type is complete.
SampleAudioEncoder::~SampleAudioEncoder() = default;

bool SampleAudioEncoder::isOpen() const {
    return impl_->encoder.isOpen();
}

bool SampleAudioEncoder::encode(int n, std::vector<uint8_t>& out) {
    AVFrame* f = impl_->encoder.writableFrame();
    if (f == nullptr)
        return false;
    auto* s = reinterpret_cast<int16_t*>(f->data[0]);
    // Camera 0 sounds at 300 Hz, camera 3 at 600 Hz.
    const double hz = 300.0 + 100.0 * impl_->camera;
    for (int i = 0; i < impl_->samplesPerFrame; ++i) {
        // Counted from the start of the recording, not the frame: frame 2 of 320 samples begins at
        // 640, so the tone runs on without a jump between frames.
        const int64_t k = int64_t(n) * impl_->samplesPerFrame + i;
        if (impl_->noise) {
            // splitmix64 of the sample's index and the camera: the same noise on every run.
            uint64_t z = uint64_t(k) + (uint64_t(impl_->camera) << 40) + 0x9E3779B97F4A7C15ull;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            z ^= z >> 31;
            // The remainder is 0 to 16000, giving -8000 to 8000, the tone's peak. It becomes an
            // int first, since an unsigned subtraction would wrap.
            s[i] = int16_t(int(z % 16001) - 8000);
            continue;
        }
        const double t = double(k) / sampleRate;
        s[i] = int16_t(8000.0 * std::sin(2 * M_PI * hz * t));
    }
    bool key = false;
    // The timestamp counts samples, and the key flag is dropped because sound has no use for it
    // here.
    return impl_->encoder.encode(int64_t(n) * impl_->samplesPerFrame, out, key);
}

std::vector<uint8_t> SampleAudioEncoder::descriptor() const {
    const int type = impl_->codec == AudioCodec::Ulaw ? 5 : impl_->codec == AudioCodec::Alaw ? 6 : 4;
    const uint32_t rate = impl_->codec == AudioCodec::G726 ? 32000 : 64000;
    std::vector<uint8_t> d(15, 0);
    // Low byte first: 8000 is 0x1F40 and is stored as 40 1F.
    auto put16 = [&](size_t at, uint16_t v) {
        d[at] = uint8_t(v);
        d[at + 1] = uint8_t(v >> 8);
    };
    put16(0, uint16_t(type));
    put16(2, sampleRate);
    put16(4, 1);
    put16(6, uint16_t(impl_->samplesPerFrame));
    put16(8, uint16_t(rate));
    put16(10, uint16_t(rate >> 16));
    put16(12, 16);
    return d;
}

} // namespace Vorel::sample
