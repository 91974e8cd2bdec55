#include "tools/make-sample/SampleLister.h"

#include "foundation/Exception.h"
#include "foundation/InlineRunner.h"
#include "foundation/Md5.h"
#include "playback/Player.h"
#include "playback/PlayerListener.h"
#include "storage/ClipImage.h"

#include <cstdio>

namespace Vorel::sample {

namespace {

// Takes the shown frames; at the end of play it tells the Player that all was shown, so that the play
// loop stops holding.
class ListingListener : public PlayerListener {
public:
    ListingListener(Player& player, std::vector<ManifestEntry>& out) : player_(player), out_(out) {}

    void commandBegin(int) override {}
    void commandEnd(int) override {}
    void playState(int) override {}
    void makeFrameProgress(int, int) override {}
    bool frame(const Frame& f, bool isTarget, int verdict) override {
        if (!isTarget)
            return true; // only rebuilds a later picture; delivered again as its own target
        ManifestEntry e;
        e.camera = f.channel;
        e.type = f.type == FrameType::KEY     ? "key"
                 : f.type == FrameType::INTER ? "inter"
                 : f.type == FrameType::AUDIO ? "audio"
                                              : "other";
        e.generation = f.time.generation;
        char text[32];
        const PackedTime& t = f.time.time;
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year(), t.month(), t.day(),
                      t.hour(), t.minute(), t.second());
        e.time = text;
        e.tick = f.time.tick;
        e.size = f.size;
        static const char digits[] = "0123456789abcdef";
        for (uint8_t b : md5(f.data, f.data ? f.size : 0)) {
            e.md5 += digits[b >> 4];
            e.md5 += digits[b & 15];
        }
        e.verdict = verdict;
        out_.push_back(std::move(e));
        return true;
    }
    void textIn(const TextInRecord&) override {}
    void eventLog(const EventLogRecord&) override {}
    void notFound(const Spot&, int) override {}
    void outOfScope(int type) override {
        if (type == END_PLAYED)
            player_.notifyEndOfPlay();
    }
    void rollbackPoint(int& channel, Spot& spot) override {
        channel = -1;
        spot = Spot();
    }
    void playerStatus(std::uint32_t) override {}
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
