#include "tools/make-sample/SampleLister.h"

#include "foundation/Exception.h"
#include "playback/NullPlayerListener.h"
#include "playback/Player.h"
#include "tools/make-sample/SampleOpen.h"

#include <cstdint>
#include <vector>

namespace Vorel::sample {

namespace {

// Takes the shown frames; at the end of play it tells the Player that all was shown, so that the play
// loop stops holding.
class ListingListener : public NullPlayerListener {
public:
    ListingListener(Player& player, const std::function<void(const ManifestEntry&)>& take)
        : player_(player), take_(take) {}

    bool frame(const Frame& f, bool isTarget, int verdict) override {
        if (!isTarget)
            return true; // only rebuilds a later picture; delivered again as its own target
        take_(manifestEntry(f, f.data, f.data ? f.size : 0, verdict));
        ++shown_;
        return true;
    }
    void outOfScope(int type) override {
        if (type == END_PLAYED)
            player_.notifyEndOfPlay();
    }
    void error(const Exception& e) override {
        failed_ = true;
        error_ = std::string(e.name()) + " failed";
    }

    bool failed() const { return failed_; }
    const std::string& errorText() const { return error_; }
    uint64_t shown() const { return shown_; }

private:
    Player& player_;
    const std::function<void(const ManifestEntry&)>& take_;
    bool failed_ = false;
    std::string error_;
    uint64_t shown_ = 0;
};

} // namespace

bool SampleLister::list(const std::string& path, const std::function<void(const ManifestEntry&)>& take) {
    error_.clear();
    reason_.clear();
    damages_.clear();
    // The listing reads a protected image's frames without asking for its password: it checks the image,
    // it does not show it.
    class NoQuestion : public PasswordPrompt {
    public:
        bool checkPassword(const PasswordRecord&) override { return true; }
    } noQuestion;
    WindowClip clip;
    if (const int refused = clip.open(path, &noQuestion); refused != 0) {
        error_ = WindowClip::message(refused);
        reason_ = clip.reason();
        return false;
    }
    damages_ = clip.opener().image().storage().coveredBanks();
    Player& player = clip.player();
    ListingListener listener(player, take);
    player.setListener(&listener);
    // The cameras the window plays: those its clip records name.
    player.setChannels(clip.cameraMask(), -1);
    player.setAudioMode(1);
    player.goFirst();
    clip.runner().runAll();
    player.play(PlayCommand::playWithSound);
    clip.runner().runAll();
    player.cleanup();
    player.setListener(nullptr);
    if (listener.failed()) {
        error_ = listener.errorText();
        return false;
    }
    if (listener.shown() == 0) {
        // Entries the Player passed over, every one of them: nothing to play is no listing.
        error_ = WindowClip::message(ClipOpener::msgNoRecordedData);
        reason_ = clip.opener().noFramesReason();
        return false;
    }
    return true;
}

} // namespace Vorel::sample
