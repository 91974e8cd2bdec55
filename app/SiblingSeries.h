#pragma once
// A series of Reelcast executables in one folder whose names share a stem before a short "-" suffix
// (CAM-01.exe, CAM-02.exe, ...): found when playback starts, shown in the caption as "[i/n]", and chained
// at every end of play by starting the next member. A member that carries this very player (the same bytes
// before its image) is started itself with ".exe -autoplay"; any other is never run: our own player starts
// with it as its clip and "-autoplay", so an export made on any system opens as data.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Vorel {

// Starts a player process with arguments; the window's is a detached QProcess, tests record the call.
using ProcessLauncher = std::function<bool(const std::string& program, const std::vector<std::string>& args)>;

class SiblingSeries {
public:
    // Fills the list from the folder's "*.exe" entries (matched case-insensitively, cut at the first
    // case-sensitive ".exe"; folders skipped) and keeps this clip's series, sorted by bytes.
    void discover(const std::string& folder, const std::string& clipTitle);
    // The same over given names, for a listing obtained elsewhere.
    void discoverNames(const std::vector<std::string>& entries, const std::string& clipTitle);

    // "%s [%d/%d]" with the caption when the series holds two or more members; otherwise the caption.
    std::string caption(const std::string& base) const;

    // The file of the member after this clip ("%s.exe" in the folder), or empty when none follows.
    std::string nextFile() const;
    // At an end of play: starts the next member through the launcher, itself (".exe -autoplay") when it
    // runs the same player as ownExe, else ownExe with the member and "-autoplay". True when one was
    // started (the window then closes).
    bool chain(const std::string& ownExe, const ProcessLauncher& launcher) const;

    const std::vector<std::string>& members() const { return siblings_; }
    int index() const { return index_; }
    bool chained() const { return chain_; }

    // The stem of this clip's title: the part before its last '-' when that is not the first character
    // and at most two characters follow it; otherwise the whole title.
    static std::string clipStem(const std::string& title);
    // The stem of a listed name: before its last '-' unless that is the first character.
    static std::string entryStem(const std::string& name);
    // Whether file carries the same player as ownExe: an image at the same offset and equal bytes before it.
    static bool runsSamePlayer(const std::string& ownExe, const std::string& file);

private:
    void keepSeries();

    mutable std::mutex lock_;
    std::string folder_;
    std::string title_;
    std::vector<std::string> siblings_;
    int index_ = 0;
    bool chain_ = false;
};

} // namespace Vorel
