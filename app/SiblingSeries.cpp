/*
 * Finds the clips of one series in a folder and starts the next one when play ends. discover()
 * lists the folder and hands the names to discoverNames(), which builds the sorted list and this
 * clip's place in it; caption(), nextFile() and chain() then answer from that state, so a
 * discovery has to come first. The state is written under lock_, which is not recursive:
 * keepSeries() expects it held, and chain() launches with it released.
 */
#include "app/SiblingSeries.h"

#include "storage/image/ZavroDisk.h"
#include "storage/reelcast/BankInfoScanner.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>

namespace Vorel {

namespace {

bool endsWithExeAnyCase(const std::string& name) {
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".exe";
}

// Where the file's appended image starts; 0 when it carries none.
std::uint64_t imageOffset(const std::string& path) {
    ZavroDisk disk;
    disk.setPath(path);
    // A file that cannot be opened gives 0 too, so callers cannot tell it from one without an
    // image.
    if (!disk.open(false))
        return 0;
    std::uint64_t offset = 0;
    DeterminerForScan small(0x4000);
    const bool found = findBankInfoOffset(disk, offset, &small) || findBankInfoOffset(disk, offset, nullptr);
    disk.close();
    return found ? offset : 0;
}

} // namespace

bool SiblingSeries::runsSamePlayer(const std::string& ownExe, const std::string& file) {
    const std::uint64_t own = imageOffset(ownExe);
    // With an offset of 0 there are no bytes before the image to compare, so a file without an
    // image never counts as the same player.
    if (own == 0 || imageOffset(file) != own)
        return false;
    std::ifstream a(ownExe, std::ios::binary), b(file, std::ios::binary);
    std::vector<char> x(1 << 16), y(1 << 16);
    for (std::uint64_t left = own; left > 0;) {
        // Blocks are at most 64 KiB: an offset of 150000 is compared as 65536, 65536 and 18928
        // bytes. A file that ends early fails its read and counts as different.
        const std::streamsize n = std::streamsize(std::min<std::uint64_t>(left, x.size()));
        if (!a.read(x.data(), n) || !b.read(y.data(), n) || !std::equal(x.begin(), x.begin() + n, y.begin()))
            return false;
        left -= std::uint64_t(n);
    }
    return true;
}

std::string SiblingSeries::clipStem(const std::string& title) {
    const std::size_t dash = title.find_last_of('-');
    // "CAM-01" gives "CAM"; "CAM-001" has three characters after the dash and stays whole, as does
    // "-01".
    if (dash != std::string::npos && dash != 0 && title.size() - dash - 1 <= 2)
        return title.substr(0, dash);
    return title;
}

std::string SiblingSeries::entryStem(const std::string& name) {
    // No limit on the suffix here: "CAM-001" gives "CAM" and so joins the series of a clip titled
    // "CAM-01".
    const std::size_t dash = name.find_last_of('-');
    if (dash != std::string::npos && dash != 0)
        return name.substr(0, dash);
    return name;
}

void SiblingSeries::discover(const std::string& folder, const std::string& clipTitle) {
    std::vector<std::string> entries;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (!endsWithExeAnyCase(name))
                continue;
            struct stat st {};
            if (::stat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                continue;
            entries.push_back(name);
        }
        ::closedir(dir);
    }
    // Called before the guard below, because discoverNames() takes lock_ itself and would deadlock
    // under it.
    discoverNames(entries, clipTitle);
    std::lock_guard<std::mutex> guard(lock_);
    folder_ = folder;
}

void SiblingSeries::discoverNames(const std::vector<std::string>& entries, const std::string& clipTitle) {
    std::lock_guard<std::mutex> guard(lock_);
    title_ = clipTitle;
    siblings_.clear();
    chain_ = false;
    index_ = 0;
    for (const std::string& name : entries) {
        // X.EXE has no case-sensitive ".exe" and is skipped.
        const std::size_t at = name.find(".exe");
        if (at != std::string::npos)
            siblings_.push_back(name.substr(0, at));
    }
    if (!siblings_.empty())
        keepSeries();
    chain_ = !siblings_.empty() && siblings_.back() != title_;
    const auto own = std::find(siblings_.begin(), siblings_.end(), title_);
    // A title that is not listed leaves index_ equal to the list's size, which caption() tests
    // for.
    index_ = int(own - siblings_.begin());
}

void SiblingSeries::keepSeries() {
    const std::string stem = clipStem(title_);
    // The title is kept by name as well, since its two stems can differ: "CAM-001" is its own clip
    // stem but has the entry stem "CAM".
    std::erase_if(siblings_,
                  [&](const std::string& name) { return entryStem(name) != stem && name != title_; });
    // Byte order, not number order: "CAM-10" comes before "CAM-2".
    std::sort(siblings_.begin(), siblings_.end(), [](const std::string& a, const std::string& b) {
        return std::strcmp(a.c_str(), b.c_str()) < 0;
    });
}

std::string SiblingSeries::caption(const std::string& base) const {
    std::lock_guard<std::mutex> guard(lock_);
    // A clip that is not itself a member (a data file beside a series) shows no place in it.
    if (siblings_.size() < 2 || index_ >= int(siblings_.size()))
        return base;
    return base + " [" + std::to_string(index_ + 1) + "/" + std::to_string(siblings_.size()) + "]";
}

std::string SiblingSeries::nextFile() const {
    std::lock_guard<std::mutex> guard(lock_);
    if (!chain_)
        return {};
    const auto own = std::find(siblings_.begin(), siblings_.end(), title_);
    if (own == siblings_.end() || own + 1 == siblings_.end())
        return {};
    const std::string file = *(own + 1) + ".exe";
    return folder_.empty() ? file : folder_ + "/" + file;
}

bool SiblingSeries::chain(const std::string& ownExe, const ProcessLauncher& launcher) const {
    const std::string next = nextFile();
    if (next.empty() || !launcher)
        return false;
    // The member that is this very player runs itself, as the series expects, and names itself in its
    // caption; any other file is opened by our own player as data.
    if (runsSamePlayer(ownExe, next))
        launcher(next, {".exe", "-autoplay"});
    else
        launcher(ownExe, {next, "-autoplay"});
    return true;
}

} // namespace Vorel
