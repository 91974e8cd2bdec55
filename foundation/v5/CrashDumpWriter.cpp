/*
 * Builds a text report of the system, the process and the call stack and writes it to a new file
 * in the user's state folder. writeDump() drives it: it captures the stack, takes the lock,
 * prepares the folder and file name, has buildReport() put the text together, and stores that as
 * UTF-16. Failures on the way come back as an empty path, not as an exception raised here. The
 * mutex covers the report counter and the writing, so reports from several threads come one after
 * another.
 */
#include "foundation/v5/CrashDumpWriter.h"

#include "foundation/WriteAll.h"
#include "foundation/v5/V5Assert.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace Vorel {

// Holds a T whose destructor never runs.
template <class T>
class NeverDestroyed {
public:
    NeverDestroyed() : value() {}
    ~NeverDestroyed() {}
    // A union member is not destroyed automatically, which is why the constructor must build value
    // itself and the empty destructor leaves it alive.
    union {
        T value;
    };
};

namespace {

std::string executablePath() {
    char buf[PATH_MAX];
    // readlink() adds no final NUL, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

bool isAbsolute(const char* p) {
    return p != nullptr && p[0] == '/';
}

// HOME wins if it is an absolute path; otherwise the password database is asked. A relative folder
// is refused, since reports would then land wherever the process happens to stand.
std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (isAbsolute(home))
        return home;
    struct passwd pw;
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && isAbsolute(pw.pw_dir))
        return pw.pw_dir;
    return {};
}

// Creates every missing folder of path (absolute) with owner-only access.
bool makeFolders(const std::string& path) {
    // Starts at 1 to skip the root slash. For "/a/b" the loop makes "/a" at 2 and "/a/b" at 4,
    // parents before children.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    // EEXIST is also the answer when a plain file has the name, so the last part is checked to be
    // a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct ModuleSearch {
    uintptr_t address;
    CrashDumpWriter::Module* module;
    bool found;
};

// Called by dl_iterate_phdr() once per loaded object; returning 1 ends the iteration, 0 goes on to
// the next object.
int findModuleCallback(struct dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<ModuleSearch*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        // Comparing the distance from start avoids the sum start + p_memsz, which could wrap.
        if (search->address >= start && search->address - start < ph.p_memsz) {
            // The base is the object's load address, not the start of the matching segment, so
            // offsets in the report count from there.
            search->module->base = info->dlpi_addr;
            search->module->path = info->dlpi_name ? info->dlpi_name : "";
            search->found = true;
            return 1;
        }
    }
    return 0;
}

} // namespace

CrashDumpWriter& CrashDumpWriter::instance() {
    static NeverDestroyed<CrashDumpWriter> writer;
    return writer.value;
}

std::string CrashDumpWriter::safeName(const V5String& name) {
    std::string out;
    for (char16_t c : name.str()) {
        if (out.size() == maxNameLength)
            break;
        const bool safe = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                          c == u'.' || c == u'_' || c == u'-';
        // One UTF-16 unit gives one byte, so the length limit counts both; a character outside the
        // basic plane becomes two underscores.
        out.push_back(safe ? static_cast<char>(c) : '_');
    }
    return out;
}

std::string CrashDumpWriter::crashFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (isAbsolute(state)) {
        base = state;
    } else {
        const std::string home = homeFolder();
        if (home.empty())
            return {};
        base = home + "/.local/state";
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/ReelRunner/crash";
}

bool CrashDumpWriter::findModule(const void* address, Module& module) {
    ModuleSearch search{reinterpret_cast<uintptr_t>(address), &module, false};
    dl_iterate_phdr(findModuleCallback, &search);
    // The dynamic linker reports the main program with an empty name, so its path is filled in
    // here.
    if (search.found && module.path.empty())
        module.path = executablePath();
    return search.found;
}

V5String CrashDumpWriter::formatOsVersion() {
    struct utsname u;
    if (::uname(&u) != 0)
        return V5String(u"\r\nSystem:  unknown");
    V5String s;
    s.format(u"\r\n%s:  %s, %s, %s", u.sysname, u.release, u.version, u.machine);
    return s;
}

V5String CrashDumpWriter::formatCallStack(const void* const* frames, int frameCount) {
    std::u16string text;
    std::string previous;
    for (int i = 0; i < frameCount && i < maxFrames; ++i) {
        Module m;
        V5String line;
        if (findModule(frames[i], m)) {
            // A module line is printed when the module differs from the previous frame's: frames
            // in A, A, B, A give the headings A, B, A. An address 0x1234 in a module based at
            // 0x1000 prints as +00000234.
            if (m.path != previous) {
                line.format(u"\r\n%016llX  %s", static_cast<unsigned long long>(m.base), m.path);
                text += line.str();
            }
            line.format(u"\r\n  +%08llX",
                        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(frames[i]) - m.base));
            text += line.str();
            previous = m.path;
        } else {
            line.format(u"\r\n%016llX",
                        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(frames[i])));
            text += line.str();
            // Forgetting the module makes the next resolved frame print its heading again after
            // this bare address.
            previous.clear();
        }
    }
    return V5String(std::move(text));
}

V5String CrashDumpWriter::buildReport(const void* const* frames, int frameCount) const {
    std::u16string text = formatOsVersion().str();
    text += u"\r\nProcess:  ";
    text += V5String(executablePath()).str();
    text += u"\r\nCall Stack:";
    text += formatCallStack(frames, frameCount).str();
    // Each section brings its own leading line break; the first one would leave an empty line at
    // the top.
    if (text.starts_with(u"\r\n"))
        text.erase(0, 2);
    if (text.size() > maxReportLength)
        text.resize(maxReportLength);
    return V5String(std::move(text));
}

std::string CrashDumpWriter::writeDump(const V5String& name) {
    // A fault while a report is written must not start another one on the same thread.
    static thread_local bool writing = false;
    if (writing)
        return {};
    writing = true;
    // Clears the flag on every way out, early returns and exceptions included; otherwise this
    // thread could never report again.
    struct Reset {
        ~Reset() { writing = false; }
    } reset;

    // One slot more than is reported, because this function's own frame is dropped: 21 captured
    // leave 20.
    void* frames[maxFrames + 1];
    const int captured = ::backtrace(frames, maxFrames + 1);

    std::lock_guard<std::mutex> lock(mutex_);
    // Taken before the folder is checked, so a failed report uses up a number too. The number
    // keeps apart reports made within the same second.
    const int number = counter_++;
    const std::string folder = crashFolder();
    if (folder.empty() || !makeFolders(folder))
        return {};

    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr)
        return {};
    V5String fileName;
    fileName.format(u"%s.%@.%04d%02d%02d%02d%02d%02d_%d",
                    safeName(fileNameOfPath(V5String(executablePath()))), name, local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, number);
    const std::string path = folder + "/" + fileName.toNarrow() + ".dmz";

    // The frame of this function is left out: the stack starts at its caller.
    const V5String report = buildReport(frames + 1, captured > 0 ? captured - 1 : 0);
    std::string bytes;
    bytes.reserve((report.length() + 1) * 2);
    // Low byte first: 'A' (U+0041) is stored as 41 00. A two-byte NUL ends the text.
    for (char16_t c : report.str()) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    bytes.append(2, '\0');

    // O_EXCL refuses a name that already exists, so an earlier report is never overwritten; there
    // is no second try under another name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    const bool ok = writeAll(fd, bytes.data(), bytes.size()) == bytes.size();
    ::close(fd);
    return ok ? path : std::string();
}

} // namespace Vorel
