// The player program: reads the command line, fixes the settings path and runs the main window.
#include "app/CReelRunnerApp.h"
#include "app/MainWindowRunner.h"

#include <QApplication>

int main(int argc, char** argv) {
    Vorel::installQuitSignals();
    QApplication qapp(argc, argv);
    QApplication::setApplicationName("ReelRunner");
    Vorel::CReelRunnerApp& app = Vorel::theApp();
    app.initInstance(argc, argv);
    return Vorel::runMainWindow(app);
}
