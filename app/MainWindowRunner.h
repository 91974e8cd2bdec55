#pragma once

// Runs the player's main window modally for the started application and returns the process's exit
// code once it has closed.

#include <QObject>

namespace Vorel {

// The player's one quit: raised when SIGTERM or SIGINT asks the player to quit, and when the main window
// is closed (by the user, through the window manager) while a dialog holds it. A dialog whose own work
// must end first (an export) connects its endForQuit to it: that ends the work (at once for a signal,
// else as the user answers) and closes the dialog with kQuitResult; the main window then closes.
class QuitSignal : public QObject {
    Q_OBJECT
signals:
    void quitRequested();
};
QuitSignal& quitSignal();

// The result of a dialog that closed for the quit: the main window closes once the dialog has returned.
inline constexpr int kQuitResult = 0x5155;

class CReelRunnerApp;

// Blocks SIGTERM and SIGINT in the calling thread (and every thread it starts): one that comes is held
// until installQuitSignals takes it. Safe before the C++ runtime is set up (the executable's pre-init).
void holdQuitSignals();

// SIGTERM and SIGINT from now on close the player as its window's close does (the first call of the
// program, before anything that takes time): the handler is installed, then the signals are unblocked, so
// one held since holdQuitSignals is taken at once.
void installQuitSignals();

// True once SIGTERM or SIGINT asked the player to quit: a dialog's endForQuit then ends its work at once,
// without a question.
bool quitRequested();

int runMainWindow(CReelRunnerApp& app);

} // namespace Vorel
