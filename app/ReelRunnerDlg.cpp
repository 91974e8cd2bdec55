// CReelRunnerDlg: construction, the start of playback and the shutdown.
#include "app/ReelRunnerDlg.h"

#include "app/MessageSink.h"
#include "app/PlayerMessage.h"
#include "app/PlayerToolBar.h"
#include "app/QueuedCall.h"
#include "app/ScreenViewWidget.h"
#include "display/ViewState.h"
#include "media/model/SetupManager.h"
#include "media/model/StringTable.h"
#include "platform/SoundDevice.h"
#include "playback/ClipAdmission.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QScreen>
#include <QThread>

#include <malloc.h>
#include <thread>

namespace Vorel {

namespace {

QString text(int id) {
    return QString::fromStdString(loadStringCopy(id));
}

} // namespace

CReelRunnerDlg::CReelRunnerDlg(MainWindowOptions options, MainWindowHooks hooks)
    : QWidget(nullptr), options_(std::move(options)), hooks_(std::move(hooks)),
      playerBuffer_(playerBufferSize) {
    setObjectName(QStringLiteral("101"));
    qRegisterMetaType<Vorel::TimeRange>("Vorel::TimeRange");
    view_ = std::make_unique<CScreenView>(displayInfo_, setupManager());
    clip_ = std::make_unique<CPlayClip>(setupManager());
    clip_->setCommandSource([this] { return player_.currentCommand(); });
    sink_.attach(*clip_, *view_, *this);
    connect(this, &CReelRunnerDlg::recordedSpan, this, &CReelRunnerDlg::onRecordedSpan, Qt::QueuedConnection);
    connect(this, &CReelRunnerDlg::clipLoadedSignal, this, &CReelRunnerDlg::onClipLoaded,
            Qt::QueuedConnection);
    connect(this, &CReelRunnerDlg::endOfClipSignal, this, &CReelRunnerDlg::onEndOfClip, Qt::QueuedConnection);
    connect(this, &CReelRunnerDlg::playPositionSignal, this, &CReelRunnerDlg::onPlayPosition,
            Qt::QueuedConnection);

    trimTimer_.setSingleShot(true);
    settleTimer_.setSingleShot(true);
    displayTimer_.setSingleShot(true);
    connect(&settleTimer_, &QTimer::timeout, this, [this] { fullScreenSwitching_ = false; });
    // Once after start: the memory of opening goes back to the system.
    connect(&trimTimer_, &QTimer::timeout, this, [] { ::malloc_trim(0); });
    // Watching keeps the screen awake: the freedesktop screen saver, where there is one, is told of
    // activity on every tick; without one nothing happens.
    connect(&keepAwake_, &QTimer::timeout, this, [] {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || bus.interface() == nullptr ||
            !bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.ScreenSaver")))
            return;
        QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"),
                             QStringLiteral("/org/freedesktop/ScreenSaver"),
                             QStringLiteral("org.freedesktop.ScreenSaver"), bus);
        saver.asyncCall(QStringLiteral("SimulateUserActivity"));
    });
    // A display change rebuilds the drawing surfaces once the display has settled.
    connect(&displayTimer_, &QTimer::timeout, this, &CReelRunnerDlg::onDisplaySettled);
    for (QScreen* s : QGuiApplication::screens())
        watchScreen(s);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* s) {
        watchScreen(s);
        onDisplayChange();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { onDisplayChange(); });
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this] { onDisplayChange(); });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            onActivated();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Keys reach the window's filter before the focused child's own handling.
    installEventFilter(this);
}

CReelRunnerDlg::~CReelRunnerDlg() {
    shutdown();
}

void CReelRunnerDlg::watchScreen(QScreen* s) {
    connect(s, &QScreen::geometryChanged, this, [this] { onDisplayChange(); });
    connect(s, &QScreen::refreshRateChanged, this, [this] { onDisplayChange(); });
}

// Not while full screen is on or being switched: the switch builds its own surfaces.
void CReelRunnerDlg::onDisplayChange() {
    if (!started_ || shutDown_ || fullScreenSwitching_ || isFullScreenMode())
        return;
    displayTimer_.start(hooks_.displayChangeDelay);
}

void CReelRunnerDlg::onDisplaySettled() {
    if (!started_ || shutDown_)
        return;
    view_->setDrawMode(view_->drawModeInUse());
    // The new surfaces are empty: the pictures kept of each cell go back, with no command to the Player.
    view_->redrawKeptPictures();
}

// Back in front: the layout with the text-in overlay is drawn afresh, the kept pictures over it.
void CReelRunnerDlg::onActivated() {
    if (!started_ || shutDown_ || !view_->textInOverlay())
        return;
    view_->redrawLayout();
    view_->redrawKeptPictures();
}

void CReelRunnerDlg::showText(const QString& message, MessageSink::Icon icon, const QString& detail) {
    messageSink().notify(this, QString(), message, icon, detail);
}

void CReelRunnerDlg::showMessage(int id) {
    showText(text(id));
}

void CReelRunnerDlg::refuse(int id, const std::string& reason) {
    showText(text(id), MessageSink::Icon::None, QString::fromStdString(reason));
}

const std::string& CReelRunnerDlg::ownExeNamed() const {
    return options_.ownExePath.empty() ? options_.ownExe : options_.ownExePath;
}

bool CReelRunnerDlg::start() {
    SetupManager& setup = setupManager();
    setup.setIniPath(options_.iniPath);
    setup.markAllMissing();
    setup.load();
    // A settings file that cannot be written is said once; the saver may hold the view's lock, so the box
    // comes from the window's own loop.
    setup.setSaveFailureHandler([this](const std::string& reason) {
        const QString message =
            QStringLiteral("The settings could not be saved to %1: %2.")
                .arg(QString::fromStdString(options_.iniPath), QString::fromStdString(reason));
        postTo(this, [this, message] { showText(message, MessageSink::Icon::Warning); });
    });
    screenSizeIndex_ = setup.getScreenSize(viewWidth_, viewHeight_);
    soundEnabled_ = setup.soundEnabled();
    sink_.setSoundWanted(soundAvailable_ && soundEnabled_);

    std::string path;
    if (!ClipOpener::selectClipFile(options_.ownExe, options_.clipPath, hooks_.clipChooser, path)) {
        showText(QString::fromLatin1(ClipOpener::fileNotSelected));
        return false;
    }
    if (!layoutWindow())
        return false;
    const int failure = opener_.open(path, hooks_.passwordPrompt);
    if (failure != 0) {
        refuse(failure, failure == ClipOpener::msgWrongPassword ? std::string() : opener_.reason());
        return false;
    }
    clipInfo_ = opener_.clipInfo();
    setup.setModel(opener_.recorderModel(), opener_.recorderVariant());
    if (!openPlayer())
        return false;
    // The own image is read through the link, but named after the file it resolves to.
    const std::string& named = path == options_.ownExe ? ownExeNamed() : path;
    clipFilePath_ = named;
    clipFileTitle_ = clipTitleOf(named);
    cameraCount_ = __builtin_popcount(cameraMask_);
    // Without a sound device the clip plays silent and "Enable Audio" is greyed.
    soundAvailable_ = platform::probeSoundDevice();
    createToolWindows();
    startClipLoader();
    clip_->start(this, view_.get(), cameraMask_);
    clip_->setRecorderModel(opener_.recorderModel(), int(opener_.recorderVariant()));
    clip_->setTrimEdges((setup.osdItems() & 8) != 0);
    {
        std::lock_guard lock(view_->viewLock());
        view_->screen().assignCameras(cameraMask_);
    }
    for (unsigned c = 0; c < ReelcastClipInfo::cameraCount; ++c)
        view_->setClipTitle(int(c), clipInfo_.cameraNames[c], ReelcastClipInfo::cameraNameLength);
    view_->redrawLayout();
    player_.setChannels(cameraMask_, -1);
    player_.setTextInOptions(Player::defaultOptions);
    updateGroupButtons();
    // Transport waits for the recorded spans: an early command would stop the loader half way.
    for (int i = 0; i <= 7; ++i)
        toolBar_->enableButton(i, false);

    trimTimer_.start(hooks_.trimPeriod);
    keepAwake_.start(hooks_.keepAwakePeriod);
    siblings_.discover(options_.seriesFolder.empty() ? std::string(".") : options_.seriesFolder,
                       clipFileTitle_);
    caption_ = QString::fromStdString(siblings_.caption(caption_.toStdString()));
    setWindowTitle(caption_);
    started_ = true;
    // Said once the window is up, over it: the start itself goes on with the defaults.
    if (!setup.loadFailure().empty()) {
        const QString message =
            QStringLiteral("The settings could not be read from %1: %2. The player uses the default "
                           "settings and does not save them.")
                .arg(QString::fromStdString(options_.iniPath), QString::fromStdString(setup.loadFailure()));
        postTo(this, [this, message] { showText(message, MessageSink::Icon::Warning); });
    }
    return true;
}

bool CReelRunnerDlg::layoutWindow() {
    const int width = viewWidth_;
    const int height = viewHeight_ + toolBarHeight;
    setFixedSize(width, height);
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - QPoint(width / 2, height / 2));
    const QString appName = QApplication::applicationName().isEmpty()
                                ? QString::fromStdString(clipTitleOf(ownExeNamed()))
                                : QApplication::applicationName();
    caption_ = QStringLiteral("%1 - %2").arg(appName, QStringLiteral("Reel Runner"));
    setWindowTitle(caption_);

    if (!view_->create(Rect{0, 0, viewWidth_, viewHeight_}, this)) {
        showMessage(10016);
        return false;
    }
    if (screen_ == nullptr) {
        screen_ = new ScreenViewWidget(*view_, this);
        connect(screen_, &ScreenViewWidget::contextMenuAt, this, &CReelRunnerDlg::onContextMenu);
        screen_->installEventFilter(this);
    }
    screen_->setGeometry(0, 0, viewWidth_, viewHeight_);
    screen_->show();
    if (message_ == nullptr)
        message_ = new PlayerMessage(this, 480, 50);

    delete bottomBar_;
    bottomBar_ = new CPlayerToolBarDlg(this, false, viewWidth_);
    bottomBar_->setGeometry(0, viewHeight_, viewWidth_, toolBarHeight);
    connect(bottomBar_, &CPlayerToolBarDlg::command, this, &CReelRunnerDlg::onCommand, Qt::QueuedConnection);
    connect(bottomBar_->slider(), &ArkSimpleSliderCtrl::scrolled, this, &CReelRunnerDlg::onSlider);
    bottomBar_->installEventFilter(this);
    for (QWidget* child : bottomBar_->findChildren<QWidget*>())
        child->installEventFilter(this);
    bottomBar_->show();
    toolBar_ = bottomBar_;
    return true;
}

bool CReelRunnerDlg::openPlayer() {
    playing_ = 0;
    search_.startOn(&opener_.group());
    const ClipAdmission admitted =
        admitClip(opener_, player_, &search_, playerBuffer_.data(), playerBufferSize);
    if (admitted.refusal != 0) {
        refuse(admitted.refusal, admitted.reason);
        playerStarted_ = false;
        return false;
    }
    cameraMask_ = admitted.cameraMask;
    listener_.setPlayer(&player_);
    player_.setListener(&listener_);
    player_.setChannels(0xFFFFFFFFu, -1);
    playerStarted_ = true;
    return true;
}

void CReelRunnerDlg::startClipLoader() {
    loader_.cameraMask = 0xFFFFFFFFu;
    loader_.request = TimeRange();
    loader_.setSink(this);
    search_.startAgent(&loader_);
}

// On the "Search" thread.
void CReelRunnerDlg::spanFound(const ClipRecord& span) {
    emit recordedSpan(span.range);
}

void CReelRunnerDlg::loaded(bool) {
    emit clipLoadedSignal();
}

void CReelRunnerDlg::closeEvent(QCloseEvent* event) {
    shutdown();
    event->accept();
}

void CReelRunnerDlg::shutdown() {
    if (shutDown_)
        return;
    shutDown_ = true;
    closing_ = true;
    setupManager().setSaveFailureHandler({});
    trimTimer_.stop();
    settleTimer_.stop();
    displayTimer_.stop();
    keepAwake_.stop();
    if (playerStarted_) {
        if (playing_.load() != 0) {
            player_.pause(false);
            setPlaying(0);
            // The Player's own play-state report may still come; it is waited for, but not for ever.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (playing_.load() != 0 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    // The pipeline first: its threads may wait on the window (the invalid-frame box), stop releases them.
    clip_->stop();
    if (playerStarted_) {
        player_.cleanup();
        search_.shutdown(Search::defaultStopLimitMs);
        playerStarted_ = false;
    } else {
        search_.shutdown(Search::defaultStopLimitMs);
    }
    delete screen_;
    screen_ = nullptr;
    view_->release();
    opener_.close();
    fullScreenBar_.reset();
}

} // namespace Vorel
