#include "tools/make-sample/SampleExport.h"

#include "ClipExtractor/ReelcastRun.h"
#include "media/model/StringTable.h"
#include "platform/FreeSpace.h"
#include "storage/reelcast/ClipImage.h"
#include "storage/reelcast/PasswordRecord.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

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

} // namespace

int exportCommand(int argc, char** argv, const std::function<int(const std::string& why)>& usage) {
    if (argc < 4)
        return usage("--export takes SOURCE and TARGET");
    clipextractor::ReelcastAnswers a;
    const std::string source = argv[2];
    a.target = argv[3];
    a.sourcePath = source;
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
        } else if (o == "--password") {
            // As the dialog's password box: printable ASCII, 15 characters at most.
            if (v.empty() || v.size() > PasswordRecord::maxLength || !printableAscii(v))
                return usage("the password must be 1-15 characters of printable ASCII");
            a.password = v;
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
    ClipImage clip;
    if (const ClipOpenResult opened = clip.open(source); opened != ClipOpened) {
        std::cerr << "make-sample: " << source << ": " << ClipImage::message(opened) << "\n";
        if (!clip.reason().empty())
            std::cerr << "  " << clip.reason() << "\n";
        return 1;
    }
    // The target's folder's usable space, as the dialog asks it.
    std::string folder = std::filesystem::path(a.target).parent_path().string();
    if (folder.empty())
        folder = ".";
    a.capacity = freeSpaceForExport(folder);
    const clipextractor::ReelcastRunResult run = clipextractor::runReelcastExport(
        clip.group(), clip.storage().clipInfo(), a, [](int id) { return loadStringCopy(id); });
    a.password.assign(a.password.size(), '\0');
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
    return run.end.kind == clipextractor::ReelcastEnd::Completed ? 0 : 1;
}

} // namespace Vorel::sample
