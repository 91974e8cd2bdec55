#include "tools/make-sample/SampleLister.h"

#include "foundation/Exception.h"
#include "foundation/InlineRunner.h"
#include "playback/NullPlayerListener.h"
#include "playback/Player.h"
#include "storage/reelcast/ClipImage.h"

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
    ClipImage image;
    if (const ClipOpenResult opened = image.open(path); opened != ClipOpened) {
        error_ = ClipImage::message(opened);
        reason_ = image.reason();
        return false;
    }
    damages_ = image.storage().coveredBanks();
    InlineRunner runner(&image.group());
    std::vector<uint8_t> buffer(0x80000);
    Player player;
    ListingListener listener(player, take);
    player.setListener(&listener);
    if (!player.init(&runner, buffer.data(), uint32_t(buffer.size()), true)) {
        player.setListener(nullptr);
        error_ = ClipImage::message(NoRecordedData);
        reason_ = image.noFramesReason();
        return false;
    }
    player.setChannels(0xFFFFFFFFu, -1);
    player.setAudioMode(1);
    player.goFirst();
    runner.runAll();
    player.play(PlayCommand::playWithSound);
    runner.runAll();
    player.cleanup();
    player.setListener(nullptr);
    if (listener.failed()) {
        error_ = listener.errorText();
        return false;
    }
    if (listener.shown() == 0) {
        // Entries the Player passed over, every one of them: nothing to play is no listing.
        error_ = ClipImage::message(NoRecordedData);
        reason_ = image.noFramesReason();
        return false;
    }
    return true;
}

} // namespace Vorel::sample
