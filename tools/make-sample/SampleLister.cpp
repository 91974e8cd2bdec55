#include "tools/make-sample/SampleLister.h"

#include "foundation/AgentRunner.h"
#include "foundation/Exception.h"
#include "foundation/Md5.h"
#include "foundation/SearchAgent.h"
#include "playback/Player.h"
#include "playback/PlayerListener.h"
#include "storage/BankInfoScanner.h"
#include "storage/BankPool.h"
#include "storage/PFilePool.h"
#include "storage/ReelcastStorage.h"
#include "storage/StorageGroup.h"
#include "storage/ZavroDisk.h"

#include <cstdio>
#include <memory>

namespace Vorel::sample {

namespace {

// Runs the Player's commands on the calling thread, one after the other, so that the listing is the
// Player's own sequence without a second thread.
class InlineRunner : public AgentRunner {
public:
    explicit InlineRunner(StorageGroup* group) : group_(group) {}
    StorageGroup* storageGroup() const override { return group_; }
    void startAgent(SearchAgent* agent) override {
        pending_ = agent;
        if (running_ != nullptr)
            running_->requestStop();
    }
    void stopAgent() override {
        if (running_ != nullptr)
            running_->requestStop();
        pending_ = nullptr;
    }
    void stopAgent(SearchAgent* agent) override {
        if (running_ == agent && agent != nullptr)
            running_->requestStop();
        if (pending_ == agent)
            pending_ = nullptr;
    }
    bool holdsAgent(const SearchAgent* agent) const override {
        return agent != nullptr && (pending_ == agent || running_ == agent);
    }
    bool releaseAgent(SearchAgent* agent, std::uint32_t) override {
        stopAgent(agent);
        return !holdsAgent(agent);
    }
    // Runs pending jobs until none is left.
    void runAll() {
        for (int passes = 0; pending_ != nullptr && passes < 100; ++passes) {
            running_ = pending_;
            pending_ = nullptr;
            running_->run(group_);
            running_ = nullptr;
        }
    }

private:
    StorageGroup* group_;
    SearchAgent* pending_ = nullptr;
    SearchAgent* running_ = nullptr;
};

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

// The image opened read-only as the player opens a clip: with 16 KiB sections, then with 1 MiB ones.
class OpenedImage {
public:
    ~OpenedImage() { close(); }

    // Empty on success, else the player's message.
    std::string open(const std::string& path) {
        const std::string first = attempt(path, 0x4000);
        return first.empty() ? first : attempt(path, 0x100000);
    }
    StorageGroup& group() { return group_; }

private:
    std::string attempt(const std::string& path, uint32_t sectionSize) {
        close();
        disk_ = std::make_unique<ZavroDisk>();
        disk_->setPath(path);
        if (!disk_->open(false))
            return "Failed to open data file.";
        StorageLayout layout(0, sectionSize, sectionSize);
        DeterminerForScan probes(sectionSize);
        uint64_t found = 0;
        if (findBankInfoOffset(*disk_, found, &probes) && found <= UINT32_MAX)
            layout.setExecutableSize(uint32_t(found));
        if (uint64_t(layout.size(StorageLayout::Executable)) + layout.size(StorageLayout::BankInfo) >=
            disk_->hostSize())
            return "Invalid clip file.";
        if (!storage_.open(*disk_, layout))
            return "Failed to open storage.";
        group_.open(StorageGroup::MODE_PLAY);
        group_.addStorage(storage_);
        open_ = true;
        return "";
    }
    void close() {
        if (open_) {
            group_.removeStorage(storage_);
            group_.close();
            open_ = false;
        }
        storage_.detach();
        if (disk_)
            disk_->close();
        disk_.reset();
    }

    PFilePool files_{40, 40, 40, 0x4000};
    BankPool banks_{40, 4};
    std::unique_ptr<ZavroDisk> disk_;
    ReelcastStorage storage_{banks_};
    StorageGroup group_{banks_};
    bool open_ = false;
};

} // namespace

bool SampleLister::list(const std::string& path, std::vector<ManifestEntry>& out) {
    out.clear();
    OpenedImage image;
    if (std::string why = image.open(path); !why.empty()) {
        error_ = why;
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
