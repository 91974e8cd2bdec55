#pragma once

// Runs the player's main window modally for the started application and returns the process's exit
// code once it has closed.

namespace Vorel {

class CReelRunnerApp;

// SIGTERM and SIGINT from now on close the player as its window's close does (the first call of the
// program, before anything that takes time).
void installQuitSignals();

int runMainWindow(CReelRunnerApp& app);

} // namespace Vorel
