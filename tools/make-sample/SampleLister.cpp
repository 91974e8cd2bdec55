#include "tools/make-sample/SampleLister.h"

#include "foundation/Exception.h"
#include "foundation/InlineRunner.h"
#include "playback/NullPlayerListener.h"
#include "playback/Player.h"
#include "storage/reelcast/ClipImage.h"

namespace Vorel::sample {

namespace {

// Takes the shown frames; at the end of play it tells the Player that all was shown, so that the play
// loop stops holding.
class ListingListener : public NullPlayerListener {
public:
    ListingListener(Player& player, std::vector<ManifestEntry>& out) : player_(player), out_(out) {}

    bool frame(const Frame& f, bool isTarget, int verdict) override {
        if (!isTarget)
            return true; // only rebuilds a later picture; delivered again as its own target
        out_.push_back(manifestEntry(f, f.data, f.data ? f.size : 0, verdict));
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

private:
    Player& player_;
    std::vector<ManifestEntry>& out_;
    bool failed_ = false;
    std::string error_;
};

} // namespace

bool SampleLister::list(const std::string& path, std::vector<ManifestEntry>& out) {
    out.clear();
    ClipImage image;
    if (const ClipOpenResult opened = image.open(path); opened != ClipOpened) {
        error_ = ClipImage::message(opened);
        return false;
    }
    InlineRunner runner(&image.group());
    std::vector<uint8_t> buffer(0x80000);
    Player player;
    ListingListener listener(player, out);
    player.setListener(&listener);
    if (!player.init(&runner, buffer.data(), uint32_t(buffer.size()), true)) {
        player.setListener(nullptr);
        error_ = "No recorded data.";
        return false;
    }
    player.setChannels(0xFFFFFFFFu, -1);
    player.setAudioMode(1);
    player.goFirst();
    runner.runAll();
    player.play(Player::cmdPlayWithSound);
    runner.runAll();
    player.cleanup();
    player.setListener(nullptr);
    if (listener.failed()) {
        error_ = listener.errorText();
        return false;
    }
    return true;
}

} // namespace Vorel::sample
