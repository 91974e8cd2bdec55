// The player program: reads the command line, fixes the settings path and runs the main window.
#include "app/CReelRunnerApp.h"
#include "app/MainWindowRunner.h"

#include <QApplication>

#include <malloc.h>

namespace {

// The shared libraries' constructors run before main (about 10 ms, far longer on a busy machine); a SIGTERM
// or SIGINT meanwhile would end the program outright. The executable's pre-init entry runs before any of
// them: from there on the two signals are held, and main's first line takes them.
void holdQuitSignalsAtLoad(int, char**, char**) {
    Vorel::holdQuitSignals();
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const holdAtLoad)(int, char**,
                                                                       char**) = holdQuitSignalsAtLoad;

} // namespace

int main(int argc, char** argv) {
    Vorel::installQuitSignals();
    // Blocks of 128 KiB and more (decoder state, pictures, tables) are mapped on their own and given back
    // when freed. With glibc's sliding threshold the first large block freed raises it, later ones are carved
    // from the threads' heaps, and room freed there stays resident (about 10 MB more at 32 D1 cameras).
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    QApplication qapp(argc, argv);
    // No title in the string table: the application's name is the executable's base name.
    QApplication::setApplicationName(QString::fromStdString(
        Vorel::CReelRunnerApp::applicationName(Vorel::CReelRunnerApp::executablePath())));
    Vorel::CReelRunnerApp& app = Vorel::theApp();
    app.initInstance(argc, argv);
    return Vorel::runMainWindow(app);
}
