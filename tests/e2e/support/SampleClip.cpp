/*
 * Brings the frames of a clip into a comparable form by three routes: a direct walk with the frame
 * tracker, the targets a Player hands to its listener, and the objects of a JSON manifest. The
 * first two fill a WalkedFrame through walked(), whose manifestLine() joins eight values with
 * spaces; manifestLines() joins the same eight in the same order, so the lists can be compared
 * line by line. The shell helpers run make-sample and other commands. Several failures come back
 * as text in the result, such as "init failed" or "popen failed", so they show up in a failed
 * comparison.
 */
#include "support/SampleClip.h"

#include "foundation/Exception.h"
#include "foundation/InlineRunner.h"
#include "foundation/Md5.h"
#include "playback/NullPlayerListener.h"
#include "playback/Player.h"
#include "storage/records/IFingerPrint.h"
#include "testkit/TestFiles.h"
#include "testkit/playback/AcceptAllFrames.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>

namespace reeltest {

using namespace Vorel;

namespace {

// Asks for every frame's data.
using AcceptAll = Vorel::testkit::AcceptAllFrames;

// Copies what the frame header alone gives. md5, verdict and data keep their defaults, and the
// caller fills them in once it knows whether the frame's bytes can be used.
WalkedFrame walked(const Frame& f) {
    WalkedFrame w;
    w.camera = f.channel;
    w.type = f.type;
    w.generation = f.time.generation;
    const PackedTime& t = f.time.time;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year(), t.month(), t.day(), t.hour(),
                  t.minute(), t.second());
    w.time = text;
    w.tick = f.time.tick;
    w.size = f.size;
    w.indexBad = f.indexBad;
    w.dataBad = f.dataBad;
    return w;
}

} // namespace

std::string WalkedFrame::manifestLine() const {
    static const char* const names[] = {"key", "inter", "audio"};
    std::ostringstream s;
    // Types 0, 1 and 2 index the names; the range check keeps any other value, negative ones
    // included, from reading outside the array. An empty md5 leaves two spaces in a row.
    s << camera << ' ' << (type >= 0 && type < 3 ? names[type] : "other") << ' ' << generation << ' ' << time
      << ' ' << tick << ' ' << size << ' ' << md5 << ' ' << verdict;
    return s.str();
}

std::vector<WalkedFrame> walkForward(StorageGroup& group, bool keepData) {
    std::vector<WalkedFrame> out;
    // Declared before the tracker, so the memory handed to setBuffer outlives it.
    std::vector<uint8_t> buffer(0x80000);
    FrameTracker tracker;
    tracker.attach(&group, true);
    tracker.setBuffer(buffer.data(), uint32_t(buffer.size()));
    {
        // Lives in an inner block so that it is destroyed before the tracker is detached.
        AcceptAll all(tracker);
        IFingerPrint fingerprint;
        // A walk that does not end shows as too many frames, not as exhausted memory.
        const size_t limit = 1u << 18;
        for (const Frame* f = tracker.open(true); f != nullptr && out.size() < limit; f = tracker.next()) {
            WalkedFrame w = walked(*f);
            // A frame that fails one of these checks still gets its entry, with an empty md5 and
            // verdict 0, so unreadable frames are counted and keep their place in the order.
            if (tracker.dataLoaded() && !f->dataBad && !f->indexBad && f->data != nullptr) {
                w.md5 = testkit::hexText(md5(f->data, f->size));
                w.verdict = fingerprint.check(*f);
                if (keepData)
                    w.data.assign(f->data, f->data + f->size);
            }
            out.push_back(std::move(w));
        }
    }
    tracker.detach();
    return out;
}

namespace {

// Collects targets and errors in one list, in the order they arrive. It holds references only, so
// the player and the list must outlive it.
class TargetListener : public NullPlayerListener {
public:
    TargetListener(Player& player, std::vector<std::string>& out) : player_(player), out_(out) {}
    bool frame(const Frame& f, bool isTarget, int verdict) override {
        if (isTarget) {
            WalkedFrame w = walked(f);
            // A null data pointer is hashed as zero bytes, which gives the digest of empty input,
            // where walkForward leaves the text empty.
            w.md5 = testkit::hexText(md5(f.data, f.data ? f.size : 0));
            w.verdict = verdict;
            out_.push_back(w.manifestLine());
        }
        return true;
    }
    void outOfScope(int type) override {
        if (type == BEGIN_PLAYED || type == END_PLAYED)
            player_.notifyEndOfPlay();
    }
    void error(const Exception& e) override { out_.push_back(std::string("error ") + e.name()); }

private:
    Player& player_;
    std::vector<std::string>& out_;
};

} // namespace

std::vector<std::string> playerTargets(StorageGroup& group, const std::vector<int>& commands, int audioMode) {
    std::vector<std::string> out;
    InlineRunner runner(&group);
    std::vector<uint8_t> buffer(0x80000);
    Player player;
    TargetListener listener(player, out);
    player.setListener(&listener);
    if (!player.init(&runner, buffer.data(), uint32_t(buffer.size()), true)) {
        out.push_back("init failed");
        return out;
    }
    player.setChannels(0xFFFFFFFFu, -1);
    player.setAudioMode(audioMode);
    // The runner is drained after each command, before the next is issued, so the lines of one
    // command precede those of the next.
    for (int cmd : commands) {
        player.command(static_cast<PlayCommand>(cmd), Spot(), 0, true);
        runner.runAll();
    }
    // The listener is declared after the player and so destroyed before it; clearing the pointer
    // here keeps the player from holding a dangling one in its own destructor.
    player.cleanup();
    player.setListener(nullptr);
    return out;
}

std::string runCommand(const std::string& cmd) {
    std::string out;
    // popen's read mode captures standard output alone, hence the redirection of standard error
    // into it.
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (p == nullptr)
        return "popen failed";
    char buf[4096];
    // Reads to the end of the output before pclose, as closing earlier would break the pipe under
    // a child still writing.
    for (size_t got; (got = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, got);
    const int status = ::pclose(p);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        out += " [exit " + std::to_string(WEXITSTATUS(status)) + "]";
    return out;
}

// The path is quoted so that spaces in it don't split it, while args is left bare for the shell to
// split into separate arguments.
std::string makeSample(const std::string& out, const std::string& args) {
    return runCommand(std::string(REEL_BINARY_DIR) + "/make-sample --out '" + out + "' " + args);
}

std::vector<std::string> manifestLines(const std::string& manifestPath) {
    // A flat array of objects with string and number values; each key is looked up inside its object.
    std::ifstream in(manifestPath);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. A file that can't be opened reads as empty text and yields no lines.
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    for (size_t open = json.find('{'); open != std::string::npos; open = json.find('{', open + 1)) {
        const size_t close = json.find('}', open);
        // An object cut off before its brace discards the lines gathered so far, so a truncated
        // manifest gives an empty list, not a shorter one.
        if (close == std::string::npos)
            return {};
        const std::string object = json.substr(open, close - open);
        auto value = [&](const char* key) -> std::string {
            const std::string k = std::string("\"") + key + "\":";
            size_t at = object.find(k);
            if (at == std::string::npos)
                return "?";
            at = object.find_first_not_of(' ', at + k.size());
            if (at == std::string::npos)
                return "?";
            if (object[at] == '"')
                return object.substr(at + 1, object.find('"', at + 1) - at - 1);
            // The closing brace was left out of object, so a number in last place has no
            // terminator: the search gives npos, and substr cuts the huge count down to the end of
            // the text.
            return object.substr(at, object.find_first_of(",}", at) - at);
        };
        std::string line;
        for (const char* key : {"camera", "type", "generation", "time", "tick", "size", "md5", "verdict"})
            line += (line.empty() ? "" : " ") + value(key);
        lines.push_back(line);
        open = close;
    }
    return lines;
}

} // namespace reeltest
