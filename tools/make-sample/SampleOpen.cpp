/*
 * Opens a clip in two stages, first the image with its password and then the admission that starts
 * the Player on it. Closing takes the same things down in reverse, and open() begins with it, so
 * one object can be used for several clips in turn.
 */
#include "tools/make-sample/SampleOpen.h"

#include "media/model/StringTable.h"
#include "playback/ClipAdmission.h"

namespace Vorel::sample {

namespace {

constexpr std::uint32_t kPlayerBufferSize = 0x80000;

} // namespace

WindowClip::WindowClip() : buffer_(kPlayerBufferSize) {}

WindowClip::~WindowClip() {
    close();
}

std::string WindowClip::message(int id) {
    return loadStringCopy(id);
}

int WindowClip::open(const std::string& path, PasswordPrompt* prompt) {
    close();
    reason_.clear();
    // In the window's order: the image and its password, then what the window asks of the opened clip.
    if (const int failure = opener_.open(path, prompt); failure != 0) {
        // A wrong password is reported by its message alone.
        reason_ = failure == ClipOpener::msgWrongPassword ? std::string() : opener_.reason();
        return failure;
    }
    runner_.setGroup(&opener_.group());
    const ClipAdmission admitted = admitClip(opener_, player_, &runner_, buffer_.data(), kPlayerBufferSize);
    if (admitted.refusal != 0) {
        reason_ = admitted.reason;
        // The reason is set already and survives close(), which does not touch it.
        close();
        return admitted.refusal;
    }
    started_ = true;
    cameraMask_ = admitted.cameraMask;
    return 0;
}

void WindowClip::close() {
    // The Player is cleaned up only after a successful admission, and before the image it plays
    // from is closed. A repeated call skips this step.
    if (started_) {
        player_.cleanup();
        started_ = false;
    }
    runner_.setGroup(nullptr);
    opener_.close();
    cameraMask_ = 0;
}

} // namespace Vorel::sample
