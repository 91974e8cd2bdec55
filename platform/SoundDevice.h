#pragma once
// What plays a SoundBuffer: a device that pulls from it at the buffer's frequency. The program uses the SDL
// device; tests script one.

#include "platform/SoundBuffer.h"

#include <memory>

namespace Vorel::platform {

class SoundDevice {
public:
    virtual ~SoundDevice() = default;
    // Starts pulling from the buffer (silence while it is stopped); false when no device plays it.
    virtual bool start(std::shared_ptr<SoundBuffer> buffer) = 0;
    // When it returns, no pull runs and the device holds the buffer no more.
    virtual void close() = 0;
};

// The default output device through SDL2's audio subsystem, opened by start(). Null when SDL's audio cannot
// be initialised.
std::unique_ptr<SoundDevice> createSdlSoundDevice();

// Opens and closes one SDL audio device; false when none opens (the player then plays silent).
bool probeSoundDevice();

} // namespace Vorel::platform
