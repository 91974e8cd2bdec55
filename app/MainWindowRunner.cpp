#include "app/MainWindowRunner.h"

#include "app/CReelRunnerApp.h"
#include "app/FileChoosers.h"
#include "app/PasswordDlg.h"
#include "app/ReelRunnerDlg.h"
#include "app/TitleFit.h"
#include "foundation/MessagePump.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QProcess>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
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

// SIGTERM and SIGINT close the player as the user would, from the first moment on: the handler only
// writes a byte that the UI thread reads.
int signalPipe[2] = {-1, -1};
std::atomic<bool> quitAsked{false};

sigset_t quitSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

void closeModal(QWidget* w) {
    // Queued, so a box that is only being shown closes once its own loop runs.
    QMetaObject::invokeMethod(
        w,
        [w] {
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
            else
                w->close();
        },
        Qt::QueuedConnection);
}

// Once a quit was asked for, every modal box or dialog that shows closes at once: the start's message
// boxes and the password dialog end as if cancelled, and the start ends.
class ModalCloser : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* w = qobject_cast<QWidget*>(watched); w != nullptr && w->isWindow() && w->isModal())
                closeModal(w);
        return false;
    }
};

} // namespace

bool quitRequested() {
    return quitAsked.load();
}

void holdQuitSignals() {
    const sigset_t held = quitSignals();
    ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

void installQuitSignals() {
    if (signalPipe[0] >= 0)
        return;
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        signalPipe[0] = signalPipe[1] = -1;
    } else {
        struct sigaction action {};
        action.sa_handler = onSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }
    // Handled now, so a signal held since the load, or held back by whoever started us, comes here too.
    const sigset_t handled = quitSignals();
    ::pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);
}

int runMainWindow(CReelRunnerApp& app) {
    installQuitSignals();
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
    bool running = false; // the window is up and runs the event loop
    ModalCloser closer;
    std::unique_ptr<QSocketNotifier> notifier;
    if (signalPipe[0] >= 0) {
        notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [&] {
            char buffer[16];
            while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
            }
            if (!quitAsked.exchange(true))
                qApp->installEventFilter(&closer);
            if (QWidget* modal = QApplication::activeModalWidget())
                closeModal(modal);
            if (running)
                window.close();
        });
    }

    // A quit during the start (its boxes and dialogs are modal loops of their own) ends it there.
    if (!window.start() || quitAsked) {
        window.shutdown();
        MessagePump::install({});
        return 0;
    }
    running = true;
    window.show();
    const int code = QApplication::exec();
    window.shutdown();
    MessagePump::install({});
    return code;
}

} // namespace Vorel
