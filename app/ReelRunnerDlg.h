#pragma once
// The player's main window: it opens the clip, owns the "Search" worker, the Player and the playback
// pipeline with its listener, and turns the user's commands and the pipeline's reports into each other.
// The Player reports to the pipeline's listener (display/PipelineListener with a PlayClipSink), never to
// the window: the window hears only what it shows, through PlaybackOwner, as queued calls carrying values.

#include "app/LeftShift.h"
#include "app/MainCommands.h"
#include "app/MessageSink.h"
#include "app/PictureFile.h"
#include "app/PlaybackDialogOwner.h"
#include "app/PlayerToolBar.h"
#include "app/SiblingSeries.h"
#include "display/CPlayClip.h"
#include "display/CScreenView.h"
#include "display/DisplayInfo.h"
#include "display/PipelineListener.h"
#include "display/PlayClipSink.h"
#include "display/PlaybackOwner.h"
#include "foundation/Search.h"
#include "playback/ClipLoader.h"
#include "playback/ClipOpener.h"
#include "playback/LoaderSink.h"
#include "playback/Player.h"
#include "playback/SpotLoader.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QDialog;
class QMenu;
class QPagedPaintDevice;
class QScreen;

namespace Vorel {

class CFullScreenToolBarDlg;
class CImageProcess;
class CInfoDialog;
class TextInDisplayDlg;
class CSpeedControl;
class GotoTimeDlg;
class CPlayerToolBarDlg;
class PlayerMessage;
class ScreenViewWidget;
class PlayerToolBarBase;

// What the window asks of the user beyond the message sink and the file choosers, and the outside effects a
// test replaces: the clip and password prompts, starting another player, the printer, the timer periods.
struct MainWindowHooks {
    ClipFileChooser* clipChooser = nullptr;
    PasswordPrompt* passwordPrompt = nullptr;
    ProcessLauncher launcher;
    // The device a printout goes to once the print choice is made; by default the chosen printer.
    std::function<std::unique_ptr<QPagedPaintDevice>()> printDevice;
    // The copy report's file; by default a save dialog.
    std::function<QString(const QString& initialName)> reportFile;
    std::chrono::milliseconds trimPeriod{100};
    std::chrono::milliseconds fullScreenSettle{2000};
    std::chrono::milliseconds displayChangeDelay{1500};
    std::chrono::milliseconds keepAwakePeriod{55000};
    std::chrono::milliseconds commandPause{100};
    // Test seam: called on the "Search" thread as each Player command begins (it may hold the worker there).
    std::function<void(int command)> commandBegins;
    // Runs a modal dialog (OSD setup, About) and returns its result; by default QDialog::exec.
    std::function<int(QDialog&)> runModal;
    // Opens a pop-up menu at a global point and returns the chosen action (null: none); by default
    // QMenu::exec.
    std::function<QAction*(QMenu&, QPoint)> popupMenu;
};

struct MainWindowOptions {
    // The running file, read through the link; ownExePath is where it resolves to, whose names (clip
    // title, series, the program started at the end of a series) the window uses. Empty: ownExe itself.
    std::string ownExe = "/proc/self/exe";
    std::string ownExePath;
    std::string clipPath; // from the command line; wins over the own image
    bool autoPlay = false;
    std::string iniPath;
    // The folder of the sibling series: the process's current directory.
    std::string seriesFolder;
};

class CReelRunnerDlg : public QWidget,
                       private LoaderSink,
                       private PlaybackOwner,
                       private PlaybackDialogOwner {
    Q_OBJECT
public:
    static constexpr std::uint32_t playerBufferSize = 0x80000;
    static constexpr int toolBarHeight = 28;

    CReelRunnerDlg(MainWindowOptions options, MainWindowHooks hooks);
    ~CReelRunnerDlg() override;

    // The start of playback; false when it failed (the message was shown) and the program ends.
    bool start();

    // The command handler of the tool bars, the menus and the keys.
    void onCommand(int id);
    // The seek slider's reports.
    void onSlider(int code, int position);

    // The menus, built fresh with the window's current state.
    std::unique_ptr<QMenu> propertyMenu();
    std::unique_ptr<QMenu> saveMenu();
    std::unique_ptr<QMenu> zoomMenu();
    // The camera menu of a right click at point (picture-area coordinates): null in a single-cell view.
    // Sets the camera the menu's commands act on (-1 when the point lies in no cell).
    std::unique_ptr<QMenu> cameraMenu(QPoint point);
    // The window's right-button menu at point: the camera menu's items in a multi-cell view, then, after a
    // separator, "&About ReelRunner..." (command 16), which the system menu holds elsewhere.
    std::unique_ptr<QMenu> windowMenu(QPoint point);
    // The right click itself: the camera menu at the point, and the command chosen from it.
    void onContextMenu(QPoint point);

    // State for tests and the tool windows.
    std::uint32_t cameraMask() const { return cameraMask_; }
    int cameraCount() const { return cameraCount_; }
    int playing() const { return playing_.load(); }
    bool clipLoaded() const { return clipLoaded_; }
    bool isFullScreenMode() const { return fullScreenBar_ != nullptr; }
    const QString& caption() const { return caption_; }
    PlayerToolBarBase* toolBarInterface() const { return toolBar_; }
    CPlayerToolBarDlg* bottomToolBar() const { return bottomBar_; }
    Player& player() { return player_; }
    const SiblingSeries& siblings() const { return siblings_; }
    SpanTimeline& timeline() { return clip_->timeline(); }
    CScreenView& view() { return *view_; }
    CPlayClip& pipeline() { return *clip_; }
    int playSpeed() const { return playSpeed_; }
    int fastSpeed() const { return fastSpeed_; }
    QTimer& keepAwakeTimer() { return keepAwake_; }
    QTimer& displayTimer() { return displayTimer_; }
    CImageProcess* imageProcessDialog() const;
    CInfoDialog* frameInfoDialog() const;
    int screenSizeIndex() const { return screenSizeIndex_; }
    bool soundAvailable() const { return soundAvailable_; }
    TextInDisplayDlg* textInWindow() const { return textInDlg_; }
    bool textInWindowShown() const { return textInWindowShown_; }
    int textInWindowCamera() const { return textInWindowCamera_; }
    QSize viewSize() const { return QSize(viewWidth_, viewHeight_); }

    // The shutdown of the window, bounded; also run by the close event and the destructor.
    void shutdown();

signals:
    // Queued from the workers: each carries values only.
    void recordedSpan(Vorel::TimeRange range);
    void clipLoadedSignal();
    void endOfClipSignal(int scopeEdge);
    void playPositionSignal(int seconds, int total);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Opening (start-up).
    bool layoutWindow();
    bool openPlayer();
    void startClipLoader();
    void showMessage(int id);
    void showText(const QString& text, MessageSink::Icon icon = MessageSink::Icon::None,
                  const QString& detail = QString());
    // A start-up refusal: the message of id with the reason beneath it.
    void refuse(int id, const std::string& reason);
    // The own executable's resolved path (ownExe when it could not be resolved).
    const std::string& ownExeNamed() const;
    // Display changes and the window coming back in front.
    void watchScreen(QScreen* screen);
    void onDisplayChange();
    void onDisplaySettled();
    void onActivated();

    // Commands.
    void runTransport(Cmd command);
    void stopCommand();
    void pauseBriefly();
    bool playCommandRuns() const;
    void setPlayState(int state);
    void updateGroupButtons();
    void applyVisibleChannels(std::uint32_t mask);
    void toggleFullScreen();
    void stepSpeed(int step);
    void showMenu(std::unique_ptr<QMenu> menu, int button);
    void refreshUnlessPlaying();
    // The Player's commands whose end fills the other cells (first, last, go-to, refresh, reload).
    static bool isJump(int command);
    // A command that positions by itself (Home, End, a go-to) ends the opening's hand-over: it replaces the
    // go-to-first, and nothing waits for that any more.
    void leaveOpening();
    // While not playing: every other cell to its camera's picture at the shown time (withShown: the shown
    // camera's cell too, after the cells were blanked).
    void fillCells(bool withShown);
    void onOsdSetup();
    void onAbout();
    void onImageProcessing();
    void onFrameInfo();
    void onScreenSize(int item);
    void onShowTextIn();
    void onShowTextInData();
    // The view's Text-In window flag and the window itself, shown or hidden together.
    void showTextInWindow(bool show);
    bool textInSupported() const;
    bool currentPictureIsShown() const;
    QAction* popup(QMenu& menu, QPoint globalPoint);
    // The tool windows that live as long as the window (Image Processing, Frame Info).
    void createToolWindows();
    // The Image Processing dialog's values into the view's state.
    void syncImageProcessing();
    int runModal(QDialog& dialog);

    // Reports.
    void onRecordedSpan(const TimeRange& range);
    void onClipLoaded();
    void onEndOfClip(int scopeEdge);
    void onPlayPosition(int seconds, int total);

    // Pictures, printing, copy report.
    DibPicture captureScreen();
    void onSaveImage();
    void onSaveImageActualSize();
    void onPrint();
    void onSaveReelcastLog();
    void onSaveReelcast();

    bool singleCellView() const;
    // The picture on screen: its camera and time; false when there is none.
    bool currentItem(int& camera, Spot& spot) const;
    // The play state: kept (any thread), shown on the tool bar through a queued call.
    void setPlaying(int command);

    // PlaybackOwner: from any thread, queued onto the UI thread.
    void playState(int command) override { setPlaying(command); }
    // On the "Search" thread: a command began before anything else was done for it (the test seam's), and
    // a command ended after its last other report.
    void commandBegan(int command) override;
    void commandEnded(int command) override;
    void playPosition(int seconds, int totalSeconds) override {
        emit playPositionSignal(seconds, totalSeconds);
    }
    void endOfClip(int scopeEdge) override { emit endOfClipSignal(scopeEdge); }
    void invalidFrame(bool frameWaits) override;
    void colorDepthLow(int bytesPerPixel) override;
    void surfacesRestored() override;
    void textInAppend(std::vector<std::string> lines) override;
    void textInClear() override;
    void showMessage(int textId, int milliseconds) override;
    void messageBox(int textId) override;
    void closeWindow() override;
    void visibleChannels(std::uint32_t cameraMask) override;
    void postRedrawLayout() override;
    void postClearCellArea() override;
    void invalidatePictureArea() override;
    bool wantsShownFrames() const override;
    void frameShown(ShownFrameInfo info) override;
    // PlaybackDialogOwner (UI thread).
    void gotoTime(PackedTime time) override;
    void playSpeedChanged(int value) override;
    void fastSpeedChanged(int value) override;
    void stepSpeed(bool up) override { stepSpeed(up ? 5 : -5); }
    void resetSpeeds() override;
    bool isPlaying() const override { return playCommandRuns(); }
    void redrawPicture() override;
    void onGotoLoaded();

    // Runs f on the UI thread unless the window is closing.
    void onUiThread(std::function<void()> f);
    void onInvalidFrame(bool frameWaits);

    // LoaderSink, on the "Search" thread.
    void spanFound(const ClipRecord& span) override;
    void loaded(bool complete) override;

    MainWindowOptions options_;
    MainWindowHooks hooks_;

    // Opening.
    ClipOpener opener_;
    std::string clipFilePath_;
    std::string clipFileTitle_;
    QString caption_;
    std::uint32_t cameraMask_ = 0;
    int cameraCount_ = 0;
    ReelcastClipInfo clipInfo_;

    // Workers. The Player's buffer outlives it; the worker stops before either goes.
    std::vector<std::uint8_t> playerBuffer_;
    Search search_;
    Player player_;
    // The Player's listener: the pipeline's side, through the sink over clip_ and view_ (attached when
    // they are made).
    PlayClipSink sink_;
    PipelineListener listener_{sink_};
    ClipLoader loader_;
    // The go-to-time search, run to its end on the UI thread.
    SpotLoader gotoLoader_;

    // Display: the screen view draws into the renderer's surfaces; the pipeline decodes and paces.
    QScreenDisplayInfo displayInfo_;
    std::unique_ptr<CScreenView> view_;
    std::unique_ptr<CPlayClip> clip_;

    // Widgets.
    ScreenViewWidget* screen_ = nullptr;
    PlayerMessage* message_ = nullptr;
    QPointer<GotoTimeDlg> gotoDlg_;
    QPointer<CSpeedControl> speedDlg_;
    QPointer<CImageProcess> imageDlg_;
    QPointer<CInfoDialog> infoDlg_;
    // The same dialog for the video thread: set before the pipeline starts, kept until the window goes.
    CInfoDialog* frameInfoTarget_ = nullptr;
    // Made before the pipeline starts and kept until the window goes: the video thread appends to it.
    TextInDisplayDlg* textInDlg_ = nullptr;
    CPlayerToolBarDlg* bottomBar_ = nullptr;
    std::unique_ptr<CFullScreenToolBarDlg> fullScreenBar_;
    QPoint windowedPlace_; // where the window stood before full screen
    PlayerToolBarBase* toolBar_ = nullptr;
    QTimer trimTimer_;
    QTimer settleTimer_;
    QTimer displayTimer_;
    QTimer keepAwake_;

    // Flags (UI thread unless said otherwise).
    std::atomic<int> playing_{0}; // written by the "Search" thread
    std::atomic<bool> closing_{false};
    // The Player keeps one pending command: a play (the start's "-autoplay" or a user's) posted while the
    // opening go-to-first still waits for the worker would take its place, and play would start where the
    // Player opened, at the last frame. Until that go-to-first ends, such a command waits in afterFirst_.
    bool firstPending_ = false;
    std::optional<Cmd> afterFirst_;
    // A layout change while a jump (the opening go-to-first, End, a go-to...) is under way: the refresh
    // follows that jump's end instead of cancelling it.
    bool refreshAfterJump_ = false;
    bool started_ = false;
    bool playerStarted_ = false;
    bool clipLoaded_ = false;
    bool fullScreenSwitching_ = false;
    bool userSeeking_ = false;
    bool soundAvailable_ = true;
    bool soundEnabled_ = true;
    bool shutDown_ = false;
    int playSpeed_ = 0;
    int fastSpeed_ = 100;
    int sliderLast_ = -1;
    std::chrono::steady_clock::time_point lastStepKeyTime_{};
    int viewWidth_ = 720;
    int viewHeight_ = 540;
    int screenSizeIndex_ = 0;     // ScreenResolution of the window's picture size
    int lastAspectMode_ = 0xFFFF; // of the aspect commands; none applied yet
    // The per-camera Text-In window: the camera of the last camera menu, whether the window is shown and
    // the camera it shows.
    int contextCamera_ = -1;
    bool textInWindowShown_ = false;
    int textInWindowCamera_ = -1;
    SiblingSeries siblings_;
    LeftShift leftShift_;
};

} // namespace Vorel
