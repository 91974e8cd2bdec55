#include "tools/make-sample/SampleOpen.h"

#include "media/model/StringTable.h"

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
    // In the window's order: the image and its password, the Player's start, a frame that reads, the
    // cameras of the clip records.
    if (const int failure = opener_.open(path, prompt); failure != 0) {
        reason_ = failure == ClipOpener::msgWrongPassword ? std::string() : opener_.reason();
        return failure;
    }
    runner_.setGroup(&opener_.group());
    if (!player_.init(&runner_, buffer_.data(), kPlayerBufferSize, true)) {
        reason_ = opener_.noFramesReason();
        const int id = player_.playMask() != 0 ? ClipOpener::msgNoRecordedData : ClipOpener::msgNoChannel;
        close();
        return id;
    }
    started_ = true;
    if (!ClipOpener::hasReadableFrame(opener_.group())) {
        reason_ = opener_.noFramesReason();
        close();
        return ClipOpener::msgNoRecordedData;
    }
    cameraMask_ = ClipOpener::collectChannels(opener_.group());
    if (cameraMask_ == 0) {
        reason_ = "the image's clip records name no camera";
        close();
        return ClipOpener::msgNoChannel;
    }
    return 0;
}

void WindowClip::close() {
    if (started_) {
        player_.cleanup();
        started_ = false;
    }
    runner_.setGroup(nullptr);
    opener_.close();
    cameraMask_ = 0;
}

} // namespace Vorel::sample
