/*
 * Works the player's export dialog through xdotool clicks and keys, and prepares the clips and
 * folders such runs need. openSaveVideo yields the dialog's id and corner, from which a caller
 * reaches its buttons; once Start is clicked, chooseTarget answers the boxes that follow. The
 * dialog and its boxes share one title, so they are told apart by excluding the ids already known.
 */
#include "support/SaveVideoSteps.h"

#include "AppTestTools.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace apptest {

using namespace std::chrono_literals;

// Reads a line such as "Position: 120,45 (screen: 0)" as 120 and 45. False when the window gave no
// such line.
bool windowPosition(const XServer& x, const std::string& window, int& wx, int& wy) {
    const std::string g = x.run("xdotool getwindowgeometry " + window);
    const auto at = g.find("Position: ");
    return at != std::string::npos && std::sscanf(g.c_str() + at, "Position: %d,%d", &wx, &wy) == 2;
}

namespace {

// Clicks once the pointer is there.
std::string clickCommand(int px, int py) {
    return "xdotool mousemove --sync " + std::to_string(px) + " " + std::to_string(py) + " click 1";
}

} // namespace

void clickAt(const XServer& x, int px, int py) {
    x.run(clickCommand(px, py));
}

// Two candidates count as none, so a caller that polls keeps waiting while an old box is still
// closing beside a new one.
std::string boxOver(const XServer& x, const SaveVideoWindow& dialog, const std::string& except) {
    std::vector<std::string> found;
    for (const std::string& w : findWindows(x, "Save as Video"))
        if (w != dialog.id && w != except)
            found.push_back(w);
    return found.size() == 1 ? found[0] : std::string();
}

// Looks for the window's id and not its title, since another box of the same title may take its
// place at once. The key is sent again if the window still shows after 4 s.
bool pressUntilGone(const XServer& x, const std::string& window, const std::string& key) {
    auto there = [&] {
        const std::vector<std::string> all = findWindows(x, "Save as Video");
        return std::find(all.begin(), all.end(), window) != all.end();
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        x.run("xdotool windowactivate --sync " + window + " key " + key);
        if (waitFor([&] { return !there(); }, 4s))
            return true;
    }
    return false;
}

SaveVideoWindow openSaveVideo(const XServer& x, const std::string& mainWindow) {
    SaveVideoWindow dialog;
    int wx = 0, wy = 0;
    if (!windowPosition(x, mainWindow, wx, wy))
        return dialog;
    // The tool bar's Save button (the disk), then "Save as Video", the fourth item of its menu.
    const int saveX = wx + 266, saveY = wy + 535;
    std::vector<std::string> dialogs;
    for (int attempt = 0; attempt < 3 && dialogs.empty(); ++attempt) {
        if (!openMenu(x, clickCommand(saveX, saveY), 10s))
            continue;
        // The offsets fit one layout of the main window: with its corner at (100, 50) the button
        // is clicked at (366, 585) and the item at (424, 661).
        clickAt(x, saveX + 58, saveY + 76);
        waitFor([&] { return !(dialogs = findWindows(x, "Save as Video")).empty(); }, 5s);
    }
    // With several windows of that title it is unclear which is the dialog, so the id stays empty.
    if (dialogs.size() != 1 || !windowPosition(x, dialogs[0], dialog.x, dialog.y))
        return dialog;
    dialog.id = dialogs[0];
    // The window is visible before it is sure to take clicks, hence the pause.
    std::this_thread::sleep_for(500ms);
    return dialog;
}

bool chooseTarget(const XServer& x, const SaveVideoWindow& dialog, const std::string& path,
                  bool replaceAsked) {
    std::string chooser;
    if (!waitFor([&] { return !(chooser = boxOver(x, dialog)).empty(); }, 10s))
        return false;
    std::this_thread::sleep_for(700ms);
    // The path stands in single quotes for the shell, so it must not hold one.
    x.run("xdotool windowactivate --sync " + chooser + " type --delay 10 '" + path + "'");
    if (!pressUntilGone(x, chooser, "Return"))
        return false;
    if (replaceAsked) {
        // The replace question comes once the save dialog is gone; Yes is its default button.
        std::string question;
        // Excludes the save dialog too, so only a newly opened box can pass for the question.
        if (!waitFor([&] { return !(question = boxOver(x, dialog, chooser)).empty(); }, 10s))
            return false;
        std::this_thread::sleep_for(300ms);
        if (!pressUntilGone(x, question, "Return"))
            return false;
    }
    // One window left of that title means the boxes are closed and the export dialog remains.
    return waitFor([&] { return findWindows(x, "Save as Video").size() == 1; }, 10s);
}

std::vector<std::string> hiddenIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().starts_with("."))
            found.push_back(e.path().filename().string());
    return found;
}

// Read from standard input, the file leaves no name in the line, so the results for two files with
// equal bytes are equal strings.
std::string md5Of(const std::string& file) {
    return shell("md5sum < '" + file + "'");
}

// Error output is joined to the returned text, so a failure's message reaches the caller.
std::string makeJpegClip(const std::string& clip, int seconds) {
    return shell(makeSample() + " --out '" + clip + "' --cameras 1 --seconds " + std::to_string(seconds) +
                 " --fps 10 --size 352x288 --codec jpeg 2>&1");
}

RunFolder runFolder(const std::filesystem::path& under, int serial, bool older) {
    RunFolder run;
    run.folder = under / ("run" + std::to_string(serial));
    std::filesystem::create_directory(run.folder);
    run.target = (run.folder / "export.avi").string();
    if (older) {
        // The temporary stream closes at the end of this statement, so the sum below is taken over
        // the complete file.
        std::ofstream(run.target, std::ios::binary) << std::string(100000, 'O');
        run.olderMd5 = md5Of(run.target);
    }
    return run;
}

} // namespace apptest
