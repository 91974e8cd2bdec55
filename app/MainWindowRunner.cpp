#include "app/MainWindowRunner.h"

#include "app/CReelRunnerApp.h"

namespace Vorel {

// The main window is not part of the program yet: start-up ends here.
int runMainWindow(CReelRunnerApp&) {
    return 0;
}

} // namespace Vorel
