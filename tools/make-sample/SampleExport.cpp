#include "tools/make-sample/SampleExport.h"

#include "ClipExtractor/ReelcastRun.h"
#include "foundation/ReplaceFile.h"
#include "media/model/StringTable.h"
#include "platform/FreeSpace.h"
#include "storage/reelcast/PasswordRecord.h"
#include "tools/make-sample/SampleOpen.h"
#include "tools/make-sample/SamplePassword.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel::sample {

namespace {

bool parseTime(const std::string& text, PackedTime& out) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6 ||
        !PackedTime::isValidDateTime(y, mo, d, h, mi, s))
        return false;
    out = PackedTime(y, mo, d, h, mi, s);
    return true;
}

bool parseCameras(const std::string& text, uint32_t& mask) {
    mask = 0;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(part.c_str(), &end, 10);
        if (errno != 0 || end == part.c_str() || *end != '\0' || n < 1 || n > 32)
            return false;
        mask |= 1u << (n - 1);
    }
    return mask != 0;
}

bool printableAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

// SIGTERM and SIGINT end the export as they end the window's: the job is cancelled at once (its
// temporary removed, an old file of the target's name kept), and the program then ends by the signal.
// Both are held from construction, in every thread made afterwards, and taken by a thread of their own.
class QuitWatch : public clipextractor::ReelCasterListener {
public:
    QuitWatch() {
        sigemptyset(&held_);
        sigaddset(&held_, SIGTERM);
        sigaddset(&held_, SIGINT);
        sigaddset(&held_, kEnd);
        ::pthread_sigmask(SIG_BLOCK, &held_, nullptr);
        thread_ = std::thread([this] { watch(); });
    }
    ~QuitWatch() override {
        ::pthread_kill(thread_.native_handle(), kEnd);
        thread_.join();
    }

    // The signal that asked the program to quit, 0 for none.
    int signal() const { return signal_.load(); }

    // The job the signal cancels, until it has reported its end.
    void attach(clipextractor::ReelCaster& job) {
        std::lock_guard<std::mutex> hold(lock_);
        job_ = &job;
    }
    // Ends the program by the signal that asked it to quit, as that signal ends it when not held.
    void endBySignal() {
        const int sig = signal_.load();
        std::signal(sig, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        std::raise(sig);
        std::_Exit(128 + sig);
    }

    // A run begun again after the signal (the copy after the measure) is cancelled as it begins.
    void stepBegun(int) override {
        if (signal_.load() != 0)
            cancel();
    }
    void stepDone(int step, bool ok) override {
        if (step == clipextractor::ReelCaster::Measure && !ok)
            detach();
    }
    void askContinue(bool&) override {}
    void measured(uint32_t) override {}
    void progress(uint32_t) override {}
    void failed(int) override { detach(); }
    void canceled() override { detach(); }
    void completed() override { detach(); }

    // The job let go: its end reported, or the run over.
    void detach() {
        std::lock_guard<std::mutex> hold(lock_);
        job_ = nullptr;
    }

private:
    static constexpr int kEnd = SIGUSR2; // sent by the destructor to end the watch

    void watch() {
        for (;;) {
            int sig = 0;
            if (sigwait(&held_, &sig) != 0 || sig == kEnd)
                return;
            int none = 0;
            signal_.compare_exchange_strong(none, sig);
            cancel();
        }
    }
    void cancel() {
        std::lock_guard<std::mutex> hold(lock_);
        if (job_ != nullptr)
            job_->cancel();
    }
    sigset_t held_;
    std::atomic<int> signal_{0};
    std::mutex lock_;
    clipextractor::ReelCaster* job_ = nullptr;
    std::thread thread_;
};

// The source's password, asked for as the window asks for it: read from its file (or standard input) at
// the question, checked against the record and wiped.
class FilePasswordPrompt : public PasswordPrompt {
public:
    FilePasswordPrompt(std::string from, std::string source)
        : from_(std::move(from)), source_(std::move(source)) {}
    bool checkPassword(const PasswordRecord& record) override {
        if (from_.empty()) {
            why_ = "the clip is protected: its password is read from --source-password-file FILE";
            return false;
        }
        std::string typed;
        const bool read = readPassword(from_, "Password of " + source_, typed, why_);
        const bool matches = read && record.matches(typed);
        wipePassword(typed);
        return matches;
    }
    const std::string& why() const { return why_; }

private:
    std::string from_;
    std::string source_;
    std::string why_;
};

// The player the new file carries: path when given, else ReelRunner beside this program. Empty, with
// why, when there is none: the tool itself is never carried.
std::string playerToCarry(const std::string& path, std::string& why) {
    std::string player = path;
    if (player.empty()) {
        char self[PATH_MAX + 1] = {};
        const ssize_t n = ::readlink("/proc/self/exe", self, PATH_MAX);
        if (n <= 0) {
            why = std::string("this program's folder is not known (") + std::strerror(errno) +
                  "); give the player with --player PATH";
            return {};
        }
        player = folderOf(std::string(self, std::size_t(n))) + "/ReelRunner";
    }
    struct stat st {
    }, self{};
    if (::stat(player.c_str(), &st) != 0) {
        why = "no player to carry: " + player + ": " + std::strerror(errno) +
              (path.empty() ? "; give the player with --player PATH" : "");
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        why = "no player to carry: " + player + " is not a regular file";
        return {};
    }
    if (::stat("/proc/self/exe", &self) == 0 && self.st_dev == st.st_dev && self.st_ino == st.st_ino) {
        why = "no player to carry: " + player + " is make-sample, not the player";
        return {};
    }
    return player;
}

} // namespace

int exportCommand(int argc, char** argv, const std::function<int(const std::string& why)>& usage) {
    // Held before any thread is made, so that every one of them leaves the two signals to the watch.
    QuitWatch quit;
    if (argc < 4)
        return usage("--export takes SOURCE and TARGET");
    clipextractor::ReelcastAnswers a;
    const std::string source = argv[2];
    a.target = argv[3];
    a.sourcePath = source;
    std::string passwordFile, sourcePasswordFile, player;
    for (int i = 4; i < argc; ++i) {
        const std::string o = argv[i];
        if (o == "--no-textin") {
            a.includeTextIn = false;
            continue;
        }
        if (i + 1 >= argc)
            return usage(o + " needs a value");
        const std::string v = argv[++i];
        if (o == "--from" || o == "--to") {
            if (!parseTime(v, o == "--from" ? a.from : a.to))
                return usage("bad time " + v + " (YYYY-MM-DD HH:MM:SS)");
        } else if (o == "--password-file") {
            passwordFile = v;
        } else if (o == "--source-password-file") {
            sourcePasswordFile = v;
        } else if (o == "--player") {
            player = v;
        } else if (o == "--cameras") {
            if (!parseCameras(v, a.cameraMask))
                return usage("bad cameras " + v + " (numbers 1-32, comma separated)");
        } else if (o == "--scope") {
            char* end = nullptr;
            errno = 0;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (errno != 0 || end == v.c_str() || *end != '\0' || n == 0 || n < -1 || n > 1000)
                return usage("bad scope line " + v + " (1 or more, or -1 for the last)");
            a.scopeLine = int(n);
        } else {
            return usage("bad option for --export: " + o);
        }
    }
    std::string why;
    a.ownProgram = playerToCarry(player, why);
    if (a.ownProgram.empty()) {
        std::cerr << "make-sample: " << why << "\n";
        return 1;
    }
    WindowClip clip;
    FilePasswordPrompt prompt(sourcePasswordFile, source);
    if (const int refused = clip.open(source, &prompt); refused != 0) {
        const std::string& reason = refused == ClipOpener::msgWrongPassword ? prompt.why() : clip.reason();
        if (!reason.empty())
            std::cerr << "make-sample: " << source << ": " << reason << std::endl;
        std::cout << WindowClip::message(refused) << std::endl;
        if (quit.signal() != 0)
            quit.endBySignal();
        return 1;
    }
    // The clip is open as the window holds it; the export reads it through its own walks.
    clip.player().cleanup();
    if (quit.signal() != 0)
        quit.endBySignal();
    if (!passwordFile.empty()) {
        // As the dialog's password box: printable ASCII, 15 characters at most.
        if (!readPassword(passwordFile, "Password of the new file", a.password, why))
            return usage(why);
        if (a.password.size() > PasswordRecord::maxLength || !printableAscii(a.password)) {
            wipePassword(a.password);
            return usage("the password must be 1-15 characters of printable ASCII");
        }
    }
    // The dialog offers the cameras the window plays.
    a.cameraMask &= clip.cameraMask();
    // The target's folder's usable space, as the dialog asks it.
    std::string folder = std::filesystem::path(a.target).parent_path().string();
    if (folder.empty())
        folder = ".";
    a.capacity = freeSpaceForExport(folder);
    const clipextractor::ReelcastRunResult run = clipextractor::runReelcastExport(
        clip.group(), clip.opener().clipInfo(), a, [](int id) { return loadStringCopy(id); }, &quit,
        [&quit](clipextractor::ReelCaster& job) { quit.attach(job); });
    quit.detach();
    wipePassword(a.password);
    if (run.badLine) {
        std::cerr << "make-sample: --scope " << a.scopeLine << ": the scope list has " << run.scopes.size()
                  << (run.scopes.size() == 1 ? " line\n" : " lines\n");
        return 2;
    }
    // Where several scopes match, the list the dialog shows, then the closing message.
    if (run.scopes.size() > 1)
        for (std::size_t i = 0; i < run.scopes.size(); ++i)
            std::cout << clipextractor::reelcastScopeLine(int(i + 1), run.scopes[i]) << "\n";
    std::cout << run.message << std::endl;
    const bool completed = run.end.kind == clipextractor::ReelcastEnd::Completed;
    // A signal that came too late to stop the export leaves it completed.
    if (!completed && quit.signal() != 0)
        quit.endBySignal();
    return completed ? 0 : 1;
}

} // namespace Vorel::sample
