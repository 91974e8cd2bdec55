#pragma once

// Runs the player's main window modally for the started application and returns the process's exit
// code once it has closed.

namespace Vorel {

class CReelRunnerApp;

int runMainWindow(CReelRunnerApp& app);

} // namespace Vorel
