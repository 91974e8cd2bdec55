#pragma once
// "Save as Video" in the real program as a user reaches it: the tool bar's Save button, "Save as Video" in
// its menu, the dialog's controls clicked where they are, a file name typed into the save dialog.

#include "support/RealProgram.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace apptest {

// The screen position of a window's top left corner.
bool windowPosition(const XServer& x, const std::string& window, int& wx, int& wy);
// Moves the pointer there, lets it settle, clicks the left button.
void clickAt(const XServer& x, int px, int py);

// The one window named "Save as Video" besides the dialog (and except), or "" when there is none or more.
struct SaveVideoWindow;
std::string boxOver(const XServer& x, const SaveVideoWindow& dialog, const std::string& except = "");
// Presses key in window, brought to the front first, until the window is gone (up to three times); true
// when it went.
bool pressUntilGone(const XServer& x, const std::string& window, const std::string& key);

// The open "Save as Video" dialog: its window and its top left corner.
struct SaveVideoWindow {
    std::string id;
    int x = 0, y = 0;
};

// Opens the dialog from the main window (the button and the menu item, tried three times); an empty id
// when it did not come.
SaveVideoWindow openSaveVideo(const XServer& x, const std::string& mainWindow);

// The offset of the dialog's Start button from its corner (its layout at the default font; the camera
// boxes move with the number of cameras).
constexpr int kStartX = 368, kStartY = 384;

// After Start: waits for the save dialog, types path and Enter, and with replaceAsked answers the replace
// question Yes; true once only the export dialog is left.
bool chooseTarget(const XServer& x, const SaveVideoWindow& dialog, const std::string& path,
                  bool replaceAsked = false);

// The hidden entries of a folder (the export's temporary is one).
std::vector<std::string> hiddenIn(const std::string& folder);
// md5sum's line for a file's bytes.
std::string md5Of(const std::string& file);

// make-sample's one-camera clip of seconds at 10 pictures a second, 352 x 288 JPEG; its output ("" when
// made).
std::string makeJpegClip(const std::string& clip, int seconds);

// The folder of one run of a test (below the test's folder, named by its serial) and the export's name in
// it; with older, a file of that name is there first.
struct RunFolder {
    std::filesystem::path folder;
    std::string target;   // folder/export.avi
    std::string olderMd5; // the older file's md5Of ("" without one)
};
RunFolder runFolder(const std::filesystem::path& under, int serial, bool older);

} // namespace apptest
