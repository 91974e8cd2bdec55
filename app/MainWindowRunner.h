#pragma once

// Runs the player's main window modally for the started application and returns the process's exit
// code once it has closed.

namespace Vorel {

class CReelRunnerApp;

// SIGTERM and SIGINT from now on close the player as its window's close does (the first call of the
// program, before anything that takes time).
void installQuitSignals();

// True once SIGTERM or SIGINT asked the player to quit. A dialog whose own work must end first (an
// export) checks it when it is closed: it then ends that work at once, without a question, and closes.
bool quitRequested();

int runMainWindow(CReelRunnerApp& app);

} // namespace Vorel
