#pragma once

// Runs the player's main window modally for the started application and returns the process's exit
// code once it has closed.

namespace Vorel {

class CReelRunnerApp;

// Blocks SIGTERM and SIGINT in the calling thread (and every thread it starts): one that comes is held
// until installQuitSignals takes it. Safe before the C++ runtime is set up (the executable's pre-init).
void holdQuitSignals();

// SIGTERM and SIGINT from now on close the player as its window's close does (the first call of the
// program, before anything that takes time): the handler is installed, then the signals are unblocked, so
// one held since holdQuitSignals is taken at once.
void installQuitSignals();

// True once SIGTERM or SIGINT asked the player to quit. A dialog whose own work must end first (an
// export) checks it when it is closed: it then ends that work at once, without a question, and closes.
bool quitRequested();

int runMainWindow(CReelRunnerApp& app);

} // namespace Vorel
