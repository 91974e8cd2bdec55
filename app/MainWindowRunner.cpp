#include "app/MainWindowRunner.h"

#include "app/CReelRunnerApp.h"
#include "app/FileChoosers.h"
#include "app/PasswordDlg.h"
#include "app/ReelRunnerDlg.h"
#include "app/TitleFit.h"
#include "foundation/MessagePump.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QProcess>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <thread>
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
// writes a byte that the UI thread reads. A system call the UI thread is blocked in would keep it from
// ever reading it (the handler restarts calls, so that no other thread meets an interrupted one): a
// watcher thread interrupts the UI thread's call with a signal of its own, handled without restart, until
// the UI thread has taken the quit. An interrupted call fails with EINTR and the start goes on to its end.
int signalPipe[2] = {-1, -1};
int watchPipe[2] = {-1, -1}; // wakes the watcher
pthread_t uiThread;
std::atomic<bool> quitAsked{false};
// How often the watcher repeats the interruption: a call entered just after one is not left waiting.
constexpr int kInterruptRepeatMs = 100;

sigset_t quitSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

int interruptSignal() {
    return SIGRTMIN;
}

void onSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
    if (watchPipe[1] >= 0)
        n = ::write(watchPipe[1], &byte, 1);
    errno = saved;
}

// Nothing to do: being handled without restart is what ends the call the UI thread is blocked in.
void onInterrupt(int) {}

void drain(int fd) {
    char buffer[16];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

void watchForQuit() {
    const sigset_t quit = quitSignals();
    ::pthread_sigmask(SIG_BLOCK, &quit, nullptr);
    pollfd wake{watchPipe[0], POLLIN, 0};
    for (;;) {
        if (::poll(&wake, 1, -1) <= 0)
            continue;
        drain(watchPipe[0]);
        while (!quitAsked.load()) {
            ::pthread_kill(uiThread, interruptSignal());
            if (::poll(&wake, 1, kInterruptRepeatMs) > 0)
                drain(watchPipe[0]);
        }
    }
}

// The watcher and the interrupting signal; without them a signal still reaches the UI thread's loop.
void startQuitWatcher() {
    if (::pipe2(watchPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        watchPipe[0] = watchPipe[1] = -1;
        return;
    }
    uiThread = ::pthread_self();
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    sigaction(interruptSignal(), &action, nullptr);
    std::thread(watchForQuit).detach();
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

// The window manager's close of the main window while a dialog holds it: the toolkit drops it (a blocked
// window takes no close), so it is taken from the X connection's events, and the quit is raised once the
// event has been handled. A close without a dialog open is the window's own (closeEvent).
class BlockedCloseWatch : public QAbstractNativeEventFilter {
public:
    explicit BlockedCloseWatch(QWidget& window) : window_(window) {
        if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
            connection_ = x11->connection();
            protocols_ = atom("WM_PROTOCOLS");
            deleteWindow_ = atom("WM_DELETE_WINDOW");
        }
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (deleteWindow_ == 0 || type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        if (client->type != protocols_ || client->format != 32 || client->data.data32[0] != deleteWindow_ ||
            client->window != static_cast<xcb_window_t>(window_.winId()) ||
            QApplication::activeModalWidget() == nullptr)
            return false;
        QMetaObject::invokeMethod(&quitSignal(), &QuitSignal::quitRequested, Qt::QueuedConnection);
        return false;
    }

private:
    xcb_atom_t atom(const char* name) const {
        const xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(connection_, 1, static_cast<uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
        const xcb_atom_t a = reply != nullptr ? reply->atom : 0;
        std::free(reply);
        return a;
    }

    QWidget& window_;
    xcb_connection_t* connection_ = nullptr;
    xcb_atom_t protocols_ = 0;
    xcb_atom_t deleteWindow_ = 0;
};

} // namespace

QuitSignal& quitSignal() {
    static QuitSignal* one = new QuitSignal; // lives as long as the process: dialogs disconnect as they go
    return *one;
}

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
        // Started while the quit signals are still held: the watcher never takes one itself.
        startQuitWatcher();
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
            drain(signalPipe[0]);
            if (!quitAsked.exchange(true))
                qApp->installEventFilter(&closer);
            // An export dialog ends its work at once and closes; any other box closes as cancelled.
            emit quitSignal().quitRequested();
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
    BlockedCloseWatch blockedClose(window);
    qApp->installNativeEventFilter(&blockedClose);
    const int code = QApplication::exec();
    qApp->removeNativeEventFilter(&blockedClose);
    window.shutdown();
    MessagePump::install({});
    return code;
}

} // namespace Vorel
