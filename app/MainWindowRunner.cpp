#include "app/MainWindowRunner.h"

#include "app/CReelRunnerApp.h"
#include "app/FileChoosers.h"
#include "app/PasswordDlg.h"
#include "app/ReelRunnerDlg.h"
#include "app/TitleFit.h"
#include "foundation/MessagePump.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace Vorel {

namespace {

class DialogClipChooser : public ClipFileChooser {
public:
    bool chooseClipFile(std::string& path) override {
        const std::optional<QString> chosen =
            fileChooser().openFile(nullptr, QStringLiteral("Open Reel-Cast File"), clipFileFilters());
        if (!chosen || chosen->isEmpty())
            return false;
        path = chosen->toStdString();
        return true;
    }
};

class DialogPasswordPrompt : public PasswordPrompt {
public:
    bool checkPassword(const PasswordRecord& record) override {
        PasswordDlg dialog;
        dialog.exec();
        return dialog.checkAgainst(record);
    }
};

// SIGTERM and SIGINT close the window as the user would: the handler only writes a byte that the UI
// thread reads.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int runMainWindow(CReelRunnerApp& app) {
    // Bounded waits of the workers keep the window's events flowing.
    MessagePump::install([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
    TitleFitter::install();

    MainWindowOptions options;
    options.ownExePath = CReelRunnerApp::executablePath();
    options.clipPath = app.clipPathCopy();
    options.autoPlay = app.autoPlay;
    options.iniPath = app.iniPath;
    options.seriesFolder = QDir::currentPath().toStdString();

    DialogClipChooser chooser;
    DialogPasswordPrompt prompt;
    MainWindowHooks hooks;
    hooks.clipChooser = &chooser;
    hooks.passwordPrompt = &prompt;
    hooks.launcher = [](const std::string& program, const std::vector<std::string>& args) {
        QStringList list;
        for (const std::string& a : args)
            list << QString::fromStdString(a);
        return QProcess::startDetached(QString::fromStdString(program), list);
    };

    CReelRunnerDlg window(options, hooks);
    if (!window.start()) {
        window.shutdown();
        MessagePump::install({});
        return 0;
    }

    std::unique_ptr<QSocketNotifier> notifier;
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [&window] {
            char buffer[16];
            while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
            }
            window.close();
        });
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }

    window.show();
    const int code = QApplication::exec();
    window.shutdown();
    MessagePump::install({});
    return code;
}

} // namespace Vorel
