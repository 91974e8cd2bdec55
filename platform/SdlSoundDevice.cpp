// The SDL2 sound device: an audio callback that consumes the SoundBuffer at the device rate (through an
// SDL_AudioStream resampler while the buffer's frequency differs from the format's, so pitch and clock follow
// the speed), and a watch that reports a device SDL has stopped.
#include "platform/SoundDevice.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Vorel::platform {

namespace {

// A device period of about 10 ms: the largest power of two of samples not above rate / 100, at least 64.
Uint16 periodSamples(std::uint32_t rate) {
    Uint16 samples = 64;
    while (samples * 2u <= rate / 100 && samples < 4096)
        samples = static_cast<Uint16>(samples * 2);
    return samples;
}

class SdlSoundDevice final : public SoundDevice {
public:
    SdlSoundDevice() = default;
    ~SdlSoundDevice() override { close(); }

    bool start(std::shared_ptr<SoundBuffer> buffer) override {
        close();
        if (!buffer || buffer->format().samplesPerSec == 0 || buffer->format().frameBytes() == 0)
            return false;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        subsystem_ = true;
        const PcmFormat& f = buffer->format();
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(f.samplesPerSec);
        want.format = f.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(f.channels);
        want.samples = periodSamples(f.samplesPerSec);
        want.callback = &SdlSoundDevice::callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts to whatever the hardware takes, so the callback sees our format.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            close();
            return false;
        }
        format_ = want.format;
        rate_ = f.samplesPerSec;
        frameBytes_ = f.frameBytes();
        channels_ = static_cast<Uint8>(f.channels);
        periodBytes_ = std::uint32_t(have.samples) * frameBytes_;
        // Room for one period at twice the speed, plus a frame of rounding.
        scratch_.assign(std::size_t(periodBytes_) * 2 + frameBytes_ * 2, 0);
        buffer_ = std::move(buffer);
        stopWatch_ = false;
        watch_ = std::thread([this] { watchDevice(); });
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void close() override {
        if (watch_.joinable()) {
            {
                std::lock_guard lock(watchMutex_);
                stopWatch_ = true;
            }
            watchCv_.notify_all();
            watch_.join();
        }
        if (device_ != 0) {
            // Pausing and closing waits for a running callback to leave; only then does the buffer go.
            SDL_PauseAudioDevice(device_, 1);
            SDL_CloseAudioDevice(device_);
            device_ = 0;
        }
        if (stream_ != nullptr) {
            SDL_FreeAudioStream(stream_);
            stream_ = nullptr;
        }
        buffer_.reset();
        if (subsystem_) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            subsystem_ = false;
        }
    }

private:
    static void SDLCALL callback(void* self, Uint8* out, int len) {
        static_cast<SdlSoundDevice*>(self)->fill(out, static_cast<std::uint32_t>(len));
    }

    // Runs on SDL's audio thread.
    void fill(Uint8* out, std::uint32_t len) {
        const std::uint32_t freq = buffer_->frequency();
        if (freq == rate_ || freq == 0) {
            buffer_->pull(out, len);
            buffer_->setHeldBytes(len);
            return;
        }
        if (stream_ == nullptr || streamFreq_ != freq) {
            if (stream_ != nullptr)
                SDL_FreeAudioStream(stream_);
            stream_ = SDL_NewAudioStream(format_, channels_, static_cast<int>(freq), format_, channels_,
                                         static_cast<int>(rate_));
            streamFreq_ = freq;
            if (stream_ == nullptr) {
                buffer_->pull(out, len);
                return;
            }
        }
        // Input at freq for one period of output at the device rate, in whole frames.
        std::uint64_t want = std::uint64_t(len) * freq / rate_;
        want = std::min<std::uint64_t>((want / frameBytes_ + 1) * frameBytes_, scratch_.size());
        for (int guard = 0; guard < 8 && SDL_AudioStreamAvailable(stream_) < static_cast<int>(len); ++guard) {
            buffer_->pull(scratch_.data(), static_cast<std::uint32_t>(want));
            SDL_AudioStreamPut(stream_, scratch_.data(), static_cast<int>(want));
        }
        const int got = SDL_AudioStreamGet(stream_, out, static_cast<int>(len));
        if (got < static_cast<int>(len))
            std::fill(out + std::max(got, 0), out + len, format_ == AUDIO_U8 ? 128 : 0);
        const std::uint64_t heldOut = len + std::uint64_t(std::max(SDL_AudioStreamAvailable(stream_), 0));
        buffer_->setHeldBytes(static_cast<std::uint32_t>(heldOut * freq / rate_ / frameBytes_ * frameBytes_));
    }

    void watchDevice() {
        std::unique_lock lock(watchMutex_);
        while (!watchCv_.wait_for(lock, std::chrono::milliseconds(20), [&] { return stopWatch_; })) {
            if (SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
                buffer_->markLost();
                return;
            }
        }
    }

    SDL_AudioDeviceID device_ = 0;
    bool subsystem_ = false;
    SDL_AudioFormat format_ = AUDIO_S16SYS;
    std::uint32_t rate_ = 0;
    std::uint32_t frameBytes_ = 0;
    Uint8 channels_ = 1;
    std::uint32_t periodBytes_ = 0;
    std::shared_ptr<SoundBuffer> buffer_; // set before the callback starts, dropped after it stopped

    // Accessed only by the audio callback.
    SDL_AudioStream* stream_ = nullptr;
    std::uint32_t streamFreq_ = 0;
    std::vector<std::uint8_t> scratch_;

    std::thread watch_;
    std::mutex watchMutex_;
    std::condition_variable watchCv_;
    bool stopWatch_ = false;
};

} // namespace

std::unique_ptr<SoundDevice> createSdlSoundDevice() {
    return std::make_unique<SdlSoundDevice>();
}

bool probeSoundDevice() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    SDL_AudioSpec want{};
    want.freq = 8000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 256;
    want.callback = nullptr; // queued audio: nothing is played
    const SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, SDL_AUDIO_ALLOW_ANY_CHANGE);
    if (device != 0)
        SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return device != 0;
}

} // namespace Vorel::platform
