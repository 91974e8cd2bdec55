// The player program: reads the command line, fixes the settings path and runs the main window.
#include "app/CReelRunnerApp.h"
#include "app/MainWindowRunner.h"

#include <QApplication>

int main(int argc, char** argv) {
    Vorel::installQuitSignals();
    QApplication qapp(argc, argv);
    // No title in the string table: the application's name is the executable's base name.
    QApplication::setApplicationName(QString::fromStdString(
        Vorel::CReelRunnerApp::applicationName(Vorel::CReelRunnerApp::executablePath())));
    Vorel::CReelRunnerApp& app = Vorel::theApp();
    app.initInstance(argc, argv);
    return Vorel::runMainWindow(app);
}
