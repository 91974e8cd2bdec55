// CReelRunnerDlg: the commands of the tool bars, menus and keys, the full-screen switch and the timers.
#include "app/ReelRunnerDlg.h"

#include "app/CAboutDlg.h"
#include "app/CInfoDialog.h"
#include "app/MainWindowRunner.h"
#include "app/PlaybackDialogs.h"
#include "app/PlayerToolBar.h"
#include "app/SaveVideoDlg.h"
#include "app/ScreenViewWidget.h"
#include "app/SystemSetupDlg.h"
#include "app/TextInDisplayDlg.h"
#include "display/ViewState.h"
#include "media/model/SetupManager.h"
#include "media/model/StringTable.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSlider>
#include <QThread>
#include <QWheelEvent>

#include <algorithm>

namespace Vorel {

namespace {

// Looks the string up by id and, when loadString reports failure, uses the Latin-1 fallback, so a
// menu item still has a label if its string is absent from the table.
QString text(int id, const char* fallback) {
    std::string s;
    return loadString(id, s) ? QString::fromStdString(s) : QString::fromLatin1(fallback);
}

// Plus, minus and slash count only with the keypad modifier: the same characters typed on the main
// block become Key::Other. Return and the keypad's Enter both map to Key::Enter.
Key keyOf(const QKeyEvent& e) {
    const bool pad = e.modifiers() & Qt::KeypadModifier;
    switch (e.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return Key::Enter;
    case Qt::Key_Escape:
        return Key::Escape;
    case Qt::Key_Space:
        return Key::Space;
    case Qt::Key_End:
        return Key::End;
    case Qt::Key_Home:
        return Key::Home;
    case Qt::Key_Left:
        return Key::Left;
    case Qt::Key_Right:
        return Key::Right;
    case Qt::Key_Plus:
        return pad ? Key::PadPlus : Key::Other;
    case Qt::Key_Minus:
        return pad ? Key::PadMinus : Key::Other;
    case Qt::Key_Slash:
        return pad ? Key::PadDivide : Key::Other;
    default:
        return Key::Other;
    }
}

// The command id is stored twice: as the action's data, which showMenu and onContextMenu hand to
// onCommand, and as its object name, under which the action can be found.
QAction* addItem(QMenu& menu, int id, const QString& label) {
    QAction* a = menu.addAction(label);
    a->setObjectName(QString::number(id));
    a->setData(id);
    return a;
}

} // namespace

// A current command of 0 means that none is running and is ruled out before isPlayCommand is
// asked.
bool CReelRunnerDlg::playCommandRuns() const {
    const int c = player_.currentCommand();
    return c != 0 && isPlayCommand(c);
}

// toolBar_ points to the bar in use, the bottom bar or the one inside fullScreenBar_, so the state
// reaches whichever of them the user sees.
void CReelRunnerDlg::setPlayState(int state) {
    if (toolBar_ != nullptr)
        toolBar_->setPlayState(state);
}

// Blocks the calling thread for the configured pause. Callers use it after stopCommand, before
// they change the view or open a dialog.
void CReelRunnerDlg::pauseBriefly() {
    QThread::msleep(static_cast<unsigned long>(hooks_.commandPause.count()));
}

// The player is paused only if something plays, but the tool bar and the group buttons are brought
// up to date either way, so calling this while already stopped is harmless to their state.
void CReelRunnerDlg::stopCommand() {
    if (playing_.load() != 0) {
        player_.pause(true);
        setPlaying(0);
    }
    setPlayState(playStateOf(Cmd::Stop));
    updateGroupButtons();
}

// Brings the picture up to date after a change of layout, size or draw mode. With a play command
// running nothing is done; during the opening go-to-first or a jump the wish is kept in
// refreshAfterJump_; otherwise the cells are refilled from the shown spot or the player refreshes.
void CReelRunnerDlg::refreshUnlessPlaying() {
    if (!clipLoaded_ || playCommandRuns())
        return;
    // A jump under way shows the pictures of the cameras now played; its end then refreshes the cells.
    if (firstPending_ || isJump(player_.commandUnderWay())) {
        refreshAfterJump_ = true;
        return;
    }
    // A picture shown: every cell, also the single one of a camera enlarged, fills again with its camera's
    // last picture at or before the shown spot (a refresh shows the shown camera's frame, and without that
    // camera among the played ones falls back to the first picture of the whole second). Otherwise the
    // refresh, whose end fills the other cells.
    int camera = -1;
    Spot spot;
    if (!firstPending_ && player_.pendingCommand() == 0 && currentItem(camera, spot)) {
        view_->redrawFrames();
        fillCells(true);
        return;
    }
    player_.refresh();
}

// The dialogs passed in live on the caller's stack with this window as parent, so a direct close
// would run while they still exist; the queued call waits for the event loop. The result is also
// returned, and callers that compare it with Accepted treat the quit like a cancel.
int CReelRunnerDlg::runModal(QDialog& dialog) {
    const int result = hooks_.runModal ? hooks_.runModal(dialog) : dialog.exec();
    // A dialog that ended its work for the quit: the window closes once the command has returned.
    if (result == kQuitResult)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return result;
}

void CReelRunnerDlg::onOsdSetup() {
    SystemSetupDlg dialog(setupManager(), this);
    if (runModal(dialog) != QDialog::Accepted)
        return;
    // The items and the date format are read back from the setup manager after the dialog was
    // accepted, not from the dialog itself; a cancelled dialog leaves view and clip as they were.
    const int items = setupManager().osdItems();
    view_->setOsd(items, setupManager().dateTimeFormat());
    view_->redrawOsd();
    // The bit with value 8 in the item mask decides: items 10 (8 + 2) passes true, items 7 (4 + 2
    // + 1) passes false.
    clip_->setTrimEdges((items & 8) != 0);
}

void CReelRunnerDlg::onAbout() {
    CAboutDlg dialog(QStringLiteral("3.5.7 (12050801)"), this);
    runModal(dialog);
}

CImageProcess* CReelRunnerDlg::imageProcessDialog() const {
    return imageDlg_;
}

CInfoDialog* CReelRunnerDlg::frameInfoDialog() const {
    return infoDlg_;
}

// Each window is created once and then kept, so a repeated call builds just those still absent and
// does not connect the image processing signals a second time.
void CReelRunnerDlg::createToolWindows() {
    if (imageDlg_ == nullptr) {
        imageDlg_ = new CImageProcess(this, this);
        // After the dialog's own handlers, so its values are current when copied.
        if (auto* slider = imageDlg_->findChild<QSlider*>(QStringLiteral("2024")))
            connect(slider, &QSlider::valueChanged, this, &CReelRunnerDlg::syncImageProcessing);
        // The buttons are found by object name. One that the dialog does not have is skipped
        // without a connection.
        for (const char* name : {"2019", "2020", "1"})
            if (auto* button = imageDlg_->findChild<QAbstractButton*>(QString::fromLatin1(name)))
                connect(button, &QAbstractButton::clicked, this, &CReelRunnerDlg::syncImageProcessing);
    }
    if (textInDlg_ == nullptr)
        textInDlg_ = new TextInDisplayDlg(this);
    if (infoDlg_ == nullptr) {
        infoDlg_ = new CInfoDialog(this);
        infoDlg_->setSiteName(CInfoDialog::boundedText(clipInfo_.siteName, sizeof clipInfo_.siteName));
        // Set after the site name is in place, because wantsShownFrames and frameShown reach the
        // window through this pointer from the video thread.
        frameInfoTarget_ = infoDlg_;
    }
}

// From the video thread: the open Frame Info window takes the shown frame's values; it shows the latest
// of them on its own refresh timer.
bool CReelRunnerDlg::wantsShownFrames() const {
    return frameInfoTarget_ != nullptr && frameInfoTarget_->isRefreshing();
}

void CReelRunnerDlg::frameShown(ShownFrameInfo info) {
    if (frameInfoTarget_ != nullptr)
        frameInfoTarget_->post(std::move(info));
}

// From the video thread: the window queues the lines onto the UI thread itself.
void CReelRunnerDlg::textInAppend(std::vector<std::string> lines) {
    if (textInDlg_ != nullptr)
        textInDlg_->appendLines(std::move(lines));
}

// From any thread. On the UI thread, after the appends queued before it, so none of them outlives the clear.
void CReelRunnerDlg::textInClear() {
    // The null test sits inside the lambda, so the pointer is judged when the clear is carried out
    // and not when it is requested.
    onUiThread([this] {
        if (textInDlg_ != nullptr)
            textInDlg_->postClear();
    });
}

// Copies the dialog's four values into the view state that drawing uses. The picture is redrawn
// here only when no play command runs, since a still picture would otherwise keep its old look.
void CReelRunnerDlg::syncImageProcessing() {
    if (imageDlg_ == nullptr)
        return;
    ViewState& state = viewState();
    state.brightness = imageDlg_->brightness;
    state.blur = imageDlg_->blur != 0;
    state.sharpen = imageDlg_->sharpen != 0;
    state.imageProcessing = imageDlg_->active != 0;
    if (!playCommandRuns())
        redrawPicture();
}

void CReelRunnerDlg::onImageProcessing() {
    if (imageDlg_ == nullptr)
        return;
    imageDlg_->move(mapToGlobal(QPoint(5, 5)));
    // Switched on before syncImageProcessing, which copies the flag into the view state; in the
    // other order the window would open with processing still off in the picture.
    imageDlg_->active = 1;
    imageDlg_->enableControls(singleCellView());
    syncImageProcessing();
    imageDlg_->show();
}

void CReelRunnerDlg::onFrameInfo() {
    if (infoDlg_ == nullptr)
        return;
    infoDlg_->move(mapToGlobal(QPoint(5, 5)));
    const common::PlayFrameItem item = view_->currentItem();
    // Stays empty when the current item's channel is 32 or more, and the window is then shown
    // without values to start from.
    std::optional<FrameInfoValues> current;
    // The item carries what its header told when it was queued, so Frame Info shows it as when drawn.
    if (item.frame.channel < 32)
        current = ShownFrameInfo::of(item);
    infoDlg_->show(current);
}

// Rebuilds the whole window at another size, so the order matters: store the size, hide, stop
// playing, release the view, lay out again, then restore caption, buttons and position before
// showing. Not available in full screen, where the window does not have its own size.
void CReelRunnerDlg::onScreenSize(int item) {
    if (isFullScreenMode())
        return;
    SetupManager& setup = setupManager();
    // The choice is stored first and then read back through getScreenSize, so screenSizeIndex_,
    // width and height all come from the same stored setting.
    setup.update(SetupManager::Setting::ScreenResolution, screenSizeOfItem(item));
    int width = 0, height = 0;
    screenSizeIndex_ = setup.getScreenSize(width, height);
    hide();
    stopCommand();
    pauseBriefly();
    // Released only after playing has stopped and the brief pause has passed, and before the new
    // sizes are set, so the layout starts from a view without its old resources.
    view_->release();
    viewWidth_ = width;
    viewHeight_ = height;
    const QString caption = caption_; // with the series' part, which the layout does not know
    if (!layoutWindow()) {
        // A failed layout leaves no usable window to return to: it is still hidden at this point
        // and is closed.
        close();
        return;
    }
    caption_ = caption;
    setWindowTitle(caption_);
    // The new tool bar: stopped, and transport waits for the recorded spans as at the start.
    setPlayState(playStateOf(Cmd::Stop));
    // Buttons 0 to 7 are greyed while the clip is not yet loaded. With clipLoaded_ set the loop
    // condition fails at once and the buttons keep their state.
    for (int i = 0; i <= 7 && !clipLoaded_; ++i)
        toolBar_->enableButton(i, false);
    updateGroupButtons();
    onPlayPosition(clip_->currentPosition(), int(clip_->timeline().totalSeconds()));
    refreshUnlessPlaying();
    show();
}

// Hands one transport command to the player and then shows it on the tool bar. It does not check
// whether the clip is loaded or the opening is over; onCommand does that before calling, and
// toggleFullScreen checks clipLoaded_.
void CReelRunnerDlg::runTransport(Cmd c) {
    switch (c) {
    case Cmd::GotoFirst:
        userSeeking_ = false;
        if (playCommandRuns())
            player_.pause(false);
        player_.goFirst();
        break;
    case Cmd::FastBackward:
        userSeeking_ = false;
        player_.play(PlayCommand::keyBackward);
        break;
    case Cmd::PreviousFrame:
    case Cmd::NextFrame:
        // A step out of running playback first pauses and shows the step's state, so the player
        // moves one frame from where it stopped.
        if (playCommandRuns()) {
            player_.pause(true);
            setPlayState(playStateOf(c));
        }
        player_.command(c == Cmd::PreviousFrame ? PlayCommand::stepBackward : PlayCommand::stepForward,
                        Spot(), 0, true);
        break;
    case Cmd::Play:
        // Play while already playing leaves at once, without a second play command and without
        // touching the tool bar's state.
        if (playing_.load() != 0)
            return;
        player_.play(PlayCommand::playWithSound);
        break;
    case Cmd::FastForward:
        userSeeking_ = false;
        player_.play(PlayCommand::keyPlay);
        break;
    case Cmd::GotoLast:
        userSeeking_ = false;
        if (playCommandRuns())
            player_.pause(false);
        player_.command(PlayCommand::last, Spot(), 0, true);
        break;
    default:
        return;
    }
    setPlayState(playStateOf(c));
}

// The common entry for tool bar, menus and keys. Commands are dropped before the start has
// finished and after shutdown. Single ids are handled by the switch; the groups of radio items,
// which cover ranges of ids, are told apart in the default branch.
void CReelRunnerDlg::onCommand(int idValue) {
    if (shutDown_ || !started_)
        return;
    const Cmd c = static_cast<Cmd>(idValue);
    switch (c) {
    case Cmd::GotoFirst:
    case Cmd::FastBackward:
    case Cmd::PreviousFrame:
    case Cmd::Play:
    case Cmd::NextFrame:
    case Cmd::FastForward:
    case Cmd::GotoLast:
        // Until the recorded spans are listed the loader runs on the worker: a command would stop it.
        if (clipLoaded_) {
            // The user's command wins over the start's own play; a command that moves from the current
            // frame waits for the opening go-to-first, one that positions by itself replaces it.
            if (firstPending_ && c != Cmd::GotoFirst && c != Cmd::GotoLast) {
                // A later command replaces the one kept here: Play followed by NextFrame during
                // the opening leaves NextFrame to be run.
                afterFirst_ = c;
                setPlayState(playStateOf(c)); // the tool bar shows the command at once
                return;
            }
            // Clears what the opening had kept, so that an older stored command cannot run after
            // this one.
            leaveOpening();
            runTransport(c);
        }
        return;
    case Cmd::Stop:
        if (clipLoaded_) {
            // Stop also drops a command waiting for the opening go-to-first; otherwise playback
            // would begin after the user had asked for a stop.
            afterFirst_.reset();
            stopCommand();
        }
        return;
    case Cmd::PreviousGroup:
    case Cmd::ScreenFormat:
    case Cmd::NextGroup: {
        std::uint32_t mask = 0;
        {
            // The layout change and the reading of its camera mask happen under one lock, so the
            // mask belongs to the layout just chosen. The lock ends with this block, because
            // applyVisibleChannels below takes it again through updateGroupButtons.
            std::lock_guard lock(view_->viewLock());
            if (c == Cmd::PreviousGroup) {
                view_->previousPage();
            } else if (c == Cmd::ScreenFormat) {
                view_->nextFormat();
            } else {
                view_->setZoom(false, false);
                Screen& screen = view_->screen();
                if (screen.current != nullptr && screen.current->id != kFormat32x1) {
                    const ScreenFormatSetup& pages = screen.setup.byId(screen.current->id);
                    // Pages wrap around: with 3 pages, page 2 goes to (2 + 1) % 3 = 0. The max
                    // keeps a page count of 0 from becoming a division by zero.
                    screen.setPage((pages.currentPage + 1) % std::max(1, pages.pageCount));
                    if (screen.listener != nullptr)
                        screen.listener->formatChanged(screen.current->id);
                }
            }
            if (view_->screen().current != nullptr)
                mask = view_->screen().current->cameraMask();
        }
        // The next group is paged on the Screen directly and not through a method of the view, so
        // the redraw is requested here, after the lock is released.
        if (c == Cmd::NextGroup)
            view_->redrawLayout();
        if (screen_ != nullptr)
            screen_->refreshCursor();
        applyVisibleChannels(mask);
        return;
    }
    case Cmd::Normal:
    case Cmd::Double:
    case Cmd::ActualSize:
        // The two flags are zoomed and actual size: Normal passes false, false; Double true,
        // false; ActualSize true, true. In a multi-cell view the zoom is left alone.
        if (singleCellView())
            view_->setZoom(c != Cmd::Normal, c == Cmd::ActualSize);
        if (screen_ != nullptr)
            screen_->refreshCursor();
        return;
    case Cmd::Property:
        showMenu(propertyMenu(), 11);
        return;
    case Cmd::Save:
        showMenu(saveMenu(), 12);
        return;
    case Cmd::Zoom:
        showMenu(zoomMenu(), 13);
        return;
    case Cmd::FullScreen:
    case Cmd::FullScreenAlt:
        toggleFullScreen();
        return;
    case Cmd::Print:
        onPrint();
        return;
    case Cmd::Goto:
        // The dialog starts with the time of the current picture and deletes itself when closed.
        // While it is open, another Goto shows the same one again.
        if (gotoDlg_ == nullptr) {
            int camera = -1;
            Spot spot;
            currentItem(camera, spot);
            gotoDlg_ = new GotoTimeDlg(this, spot.time, true, this);
            gotoDlg_->setAttribute(Qt::WA_DeleteOnClose);
        }
        gotoDlg_->show();
        return;
    case Cmd::ControlPlayback:
        // Created once with the speeds in force and kept afterwards. From then on stepSpeed and
        // resetSpeeds send their values to this window instead of to the clip.
        if (speedDlg_ == nullptr) {
            speedDlg_ = new CSpeedControl(this, this, short(playSpeed_), short(fastSpeed_));
        }
        speedDlg_->move(mapToGlobal(QPoint(5, 5)));
        speedDlg_->show();
        return;
    case Cmd::SaveImage:
        onSaveImage();
        return;
    case Cmd::SaveImageActualSize:
        onSaveImageActualSize();
        return;
    case Cmd::SaveReelcastLog:
        onSaveReelcastLog();
        return;
    case Cmd::SaveReelcast:
        onSaveReelcast();
        return;
    case Cmd::SaveVideo: {
        // Playing stops before full screen is left, so that toggleFullScreen does not find a play
        // command to start again behind the modal dialog.
        stopCommand();
        pauseBriefly();
        if (isFullScreenMode())
            toggleFullScreen();
        savevideo::SaveVideoDlg dlg(this, search_, opener_.group(), cameraMask_, clip_->defaultAudioCode(),
                                    clipFilePath_);
        runModal(dlg);
        return;
    }
    case Cmd::EnableAudio:
        soundEnabled_ = !soundEnabled_;
        // Sound is wanted from the sink only if it is available and enabled, while the stored
        // setting records the user's choice alone.
        sink_.setSoundWanted(soundAvailable_ && soundEnabled_);
        setupManager().update(SetupManager::Setting::EnableSound, soundEnabled_ ? 1 : 0);
        return;
    case Cmd::OsdSetup:
        onOsdSetup();
        return;
    case Cmd::AntiAliasing:
        view_->setAntiAliasing(!viewState().interpolate.load());
        return;
    case Cmd::ShowTextIn:
        onShowTextIn();
        return;
    case Cmd::ShowTextInData:
        onShowTextInData();
        return;
    case Cmd::ImageProcessing:
        onImageProcessing();
        return;
    case Cmd::Info:
        onFrameInfo();
        return;
    case Cmd::Minimise:
        showMinimized();
        return;
    case Cmd::Close:
        // Queued, so the command handler and the key, menu or tool bar event that led to it have
        // returned before the window closes.
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
        return;
    default:
        if (idValue >= id(Cmd::DrawModeFirst) && idValue <= id(Cmd::DrawModeLast)) {
            // The draw mode is changed with playback stopped; the refresh afterwards fills the
            // picture again in the new mode.
            stopCommand();
            view_->setDrawMode(int(drawModeOfItem(idValue)));
            refreshUnlessPlaying();
        } else if (idValue >= id(Cmd::ScreenSizeFirst) && idValue <= id(Cmd::ScreenSizeLast)) {
            onScreenSize(idValue);
        } else if (idValue >= id(Cmd::DeinterlaceFirst) && idValue <= id(Cmd::DeinterlaceLast)) {
            const int filter = deinterlaceOfItem(idValue);
            clip_->setDeinterlaceFilter(unsigned(filter));
            setupManager().update(SetupManager::Setting::DeinterlaceFilter, filter);
        } else if (idValue >= id(Cmd::AspectFirst) && idValue <= id(Cmd::AspectLast)) {
            const int mode = aspectOfItem(idValue);
            // Choosing the mode already in force does nothing, which spares the view a needless
            // change.
            if (mode != lastAspectMode_) {
                lastAspectMode_ = mode;
                view_->setAspectMode(mode);
            }
        } else if (idValue >= id(Cmd::About) && idValue <= id(Cmd::AboutLast)) {
            onAbout();
        }
        return;
    }
}

// Enables a group button if the page it leads to has at least one camera. In the 32x1 format, or
// without a layout, both stay off. Must be called without the view lock held by this function's
// caller in mind: it takes that lock to read the pages.
void CReelRunnerDlg::updateGroupButtons() {
    if (toolBar_ == nullptr)
        return;
    bool previous = false, next = false;
    {
        std::lock_guard lock(view_->viewLock());
        const Screen& screen = view_->screen();
        if (screen.current != nullptr && screen.current->id != kFormat32x1) {
            const ScreenFormatSetup& pages = screen.setup.byId(screen.current->id);
            const int count = std::max(1, pages.pageCount);
            // Both neighbours wrap around. With 3 pages and page 0 shown, before is 2 and after is
            // 1; with a single page both are page 0 itself.
            const int before = pages.currentPage == 0 ? count - 1 : pages.currentPage - 1;
            const int after = (pages.currentPage + 1) % count;
            for (int k = 0; k < pages.cellsPerPage && k < ScreenFormat::kMaxCells; ++k) {
                previous = previous || pages.pageCameras[std::size_t(before)][std::size_t(k)] >= 0;
                next = next || pages.pageCameras[std::size_t(after)][std::size_t(k)] >= 0;
            }
        }
    }
    toolBar_->enableButton(8, previous);
    toolBar_->enableButton(10, next);
}

// The added bit is the lowest clear one: for mask 4 (binary 100), mask + 1 is 101 and ~mask keeps
// only bit 0 of it, giving 101; mask 1 becomes 3. The player gets its channels first, and the
// buttons and tool windows then follow the new layout.
void CReelRunnerDlg::applyVisibleChannels(std::uint32_t mask) {
    // A clip of one camera in a multi-cell view: one more (empty) camera keeps the Player from single mode.
    if (cameraCount_ == 1 && !singleCellView())
        mask |= ~mask & (mask + 1);
    player_.setChannels(mask, -1);
    refreshUnlessPlaying();
    updateGroupButtons();
    if (imageDlg_ != nullptr && imageDlg_->isVisible())
        imageDlg_->enableControls(singleCellView());
    // The Text-In window serves the multi-cell view; a single cell shows the text over the picture.
    if (textInWindowShown_ && textInDlg_ != nullptr)
        textInDlg_->postShow(!singleCellView(), false);
}

// The running command picks the speed to change: playing with sound steps playSpeed_, another play
// command steps fastSpeed_, and with none running the key has no effect. The new value goes to the
// speed window if there is one, otherwise straight to the clip.
void CReelRunnerDlg::stepSpeed(int step) {
    const int c = player_.currentCommand();
    if (c == Player::cmdPlayWithSound) {
        playSpeed_ = steppedSpeed(playSpeed_, step, false);
        if (speedDlg_ != nullptr)
            speedDlg_->setPlaySpeed(short(playSpeed_));
        else
            clip_->setPlaySpeed(short(playSpeed_));
    } else if (c != 0 && isPlayCommand(c)) {
        fastSpeed_ = steppedSpeed(fastSpeed_, step, true);
        if (speedDlg_ != nullptr)
            speedDlg_->setFastSpeed(short(fastSpeed_));
        else
            clip_->setFastSpeed(short(fastSpeed_));
    }
}

// Sets both speeds back to 0 whatever is running, unlike stepSpeed, and uses the same route
// through the speed window or the clip.
void CReelRunnerDlg::resetSpeeds() {
    playSpeed_ = 0;
    fastSpeed_ = 0;
    if (speedDlg_ != nullptr) {
        speedDlg_->setPlaySpeed(0);
        speedDlg_->setFastSpeed(0);
    } else {
        clip_->setPlaySpeed(0);
        clip_->setFastSpeed(0);
    }
}

// Stores the value as well as passing it on, so that later key steps count from the speed chosen
// here.
void CReelRunnerDlg::playSpeedChanged(int value) {
    playSpeed_ = value;
    clip_->setPlaySpeed(short(value));
}

void CReelRunnerDlg::fastSpeedChanged(int value) {
    fastSpeed_ = value;
    clip_->setFastSpeed(short(value));
}

void CReelRunnerDlg::redrawPicture() {
    view_->redrawCurrentUnlessPlaying();
}

// The search runs to its end within this call, and onGotoLoaded then uses its result at once. An
// invalid time, or a clip whose spans are not yet listed, is ignored.
void CReelRunnerDlg::gotoTime(PackedTime time) {
    if (!time.isValid() || !clipLoaded_)
        return;
    gotoLoader_.requestedTime = time;
    gotoLoader_.run(&opener_.group());
    onGotoLoaded();
}

// One second can have been recorded more than once. No spot gives a message, one is used directly,
// and several are offered for choice; the row chosen is also the index into spots(), as the names
// are listed in the same order.
void CReelRunnerDlg::onGotoLoaded() {
    const int count = gotoLoader_.count();
    if (count == 0) {
        showMessage(10069, 1000);
        return;
    }
    Spot target = gotoLoader_.spots()[0];
    if (count > 1) {
        // The segment dialog lists at most 100 generations of the second.
        QStringList names;
        for (int i = 0; i < count && i < 100; ++i)
            names << QStringLiteral("segment %1").arg(gotoLoader_.spots()[std::size_t(i)].generation);
        CTimeSegmentDlg segments(names, this);
        if (segments.exec() != QDialog::Accepted || segments.selectedSegment() < 0 ||
            segments.selectedSegment() >= names.size())
            return;
        target = gotoLoader_.spots()[std::size_t(segments.selectedSegment())];
    }
    // Playback is stopped only after the target is settled, so cancelling the segment dialog
    // leaves it running.
    if (playing_.load() != 0)
        stopCommand();
    // The clip is flushed and the old picture cleared or redrawn before the jump is issued, so
    // that this clean-up cannot affect what the jump brings.
    clip_->flush();
    if (singleCellView())
        view_->clearCellArea();
    else
        view_->redrawFrames();
    leaveOpening();
    player_.command(PlayCommand::gotoSpot, target, 6, true);
}

// Both parts go together: with firstPending_ cleared alone, a command left in afterFirst_ could
// still be carried out after a newer one. To be called before issuing a command that takes the
// place of the opening.
void CReelRunnerDlg::leaveOpening() {
    firstPending_ = false;
    afterFirst_.reset();
}

// Switches in either direction; the existence of fullScreenBar_ tells which. The running command
// is noted and stopped, the window and tool bar are exchanged, and the command is then started
// again. fullScreenSwitching_ is raised first and is still set on return, with settleTimer_
// started as the last step.
void CReelRunnerDlg::toggleFullScreen() {
    fullScreenSwitching_ = true;
    // Read before stopCommand, since afterwards the player no longer tells what was playing.
    const int remembered = player_.currentCommand();
    if (remembered != 0) {
        stopCommand();
        pauseBriefly();
    }
    view_->toggleFullScreen();
    if (fullScreenBar_) {
        showNormal();
        setFixedSize(viewWidth_, viewHeight_ + toolBarHeight);
        // The window manager puts the window back where it may: it returns to where it was.
        if (!windowedPlace_.isNull())
            setGeometry(QRect(windowedPlace_, size()));
        // Must come before fullScreenBar_ is reset: until here toolBar_ points to the bar inside
        // it and would be left dangling.
        toolBar_ = bottomBar_;
        bottomBar_->show();
        fullScreenBar_.reset();
        updateGroupButtons();
    } else {
        bottomBar_->hide();
        // Noted while the window still has its windowed geometry, as showFullScreen changes it.
        windowedPlace_ = geometry().topLeft();
        // The window's fixed size would hold it at the picture area's size: full screen lifts it.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        showFullScreen();
        const QRect screenRect = screen() != nullptr ? screen()->geometry() : QRect(0, 0, 800, 600);
        fullScreenBar_ = std::make_unique<CFullScreenToolBarDlg>(this, screenRect.width(), false);
        CPlayerToolBarDlg* bar = fullScreenBar_->toolBar();
        // Queued, because the full-screen command destroys this very bar; a direct call would
        // delete it while it is still sending its signal.
        connect(bar, &CPlayerToolBarDlg::command, this, &CReelRunnerDlg::onCommand, Qt::QueuedConnection);
        connect(bar->slider(), &ArkSimpleSliderCtrl::scrolled, this, &CReelRunnerDlg::onSlider);
        fullScreenBar_->installEventFilter(this);
        // Key events go to the child that has the focus, so each child needs the filter too for
        // the window's keys to work from the bar.
        for (QWidget* child : fullScreenBar_->findChildren<QWidget*>())
            child->installEventFilter(this);
        // QRect::bottom() is the last row inside the rectangle, hence the + 1. On a screen with
        // top 0 and height 1080, bottom() is 1079 and the bar is placed at 1079 + 1 - 60 = 1020.
        fullScreenBar_->move(screenRect.left(), screenRect.bottom() + 1 - 60);
        fullScreenBar_->show();
        toolBar_ = bar;
        for (int i = 0; i <= 7 && !clipLoaded_; ++i)
            toolBar_->enableButton(i, false);
        updateGroupButtons();
        // The bar was just shown as a window of its own; activation is brought back to this one.
        activateWindow();
    }
    // The picture area is the view's: the whole screen, or the window's picture size again.
    if (screen_ != nullptr)
        screen_->setGeometry(view_->area().toQRect());
    // The tool bar in use shows the position (a new one starts at 0).
    emit playPositionSignal(clip_->currentPosition(), int(clip_->timeline().totalSeconds()));
    pauseBriefly();
    if (clipLoaded_) {
        // Plain play and both fast directions resume through runTransport, which also shows the
        // state on the new tool bar. Single actions such as a step or a jump are not repeated.
        switch (remembered) {
        case 0:
        case Player::cmdRefresh:
        case Player::cmdFillCells:
            // The cells were filled at the old size (or not yet): they fill again.
            refreshUnlessPlaying();
            break;
        case Player::cmdPlayWithSound:
            runTransport(Cmd::Play);
            break;
        case commandCode(PlayCommand::keyPlay):
            runTransport(Cmd::FastForward);
            break;
        case commandCode(PlayCommand::keyBackward):
            runTransport(Cmd::FastBackward);
            break;
        default:
            break;
        }
    }
    settleTimer_.start(hooks_.fullScreenSettle);
}

// Blocks until the menu closes, and gives null when nothing was chosen. The hook, if set, takes
// the menu's place.
QAction* CReelRunnerDlg::popup(QMenu& menu, QPoint globalPoint) {
    return hooks_.popupMenu ? hooks_.popupMenu(menu, globalPoint) : menu.exec(globalPoint);
}

// Owns the menu until it returns, so the chosen action is still alive when its id is read. An
// action without data carries no command and is ignored.
void CReelRunnerDlg::showMenu(std::unique_ptr<QMenu> menu, int button) {
    if (!menu || toolBar_ == nullptr)
        return;
    const QRect r = toolBar_->buttonRect(button);
    QAction* chosen = popup(*menu, r.bottomLeft());
    if (chosen != nullptr && chosen->data().isValid())
        onCommand(chosen->data().toInt());
}

// Model codes 142, 143 and 144 have no text-in: 141 and 145 give true, 143 gives false.
bool CReelRunnerDlg::textInSupported() const {
    const int model = setupManager().modelCode();
    return model < 142 || model > 144;
}

// Builds the menu for the cell under the point and remembers its camera in contextCamera_, because
// the command later arrives at onShowTextInData as a bare id. A point outside the cells gives -1,
// which greys the item. A single-cell view has no such menu.
std::unique_ptr<QMenu> CReelRunnerDlg::cameraMenu(QPoint point) {
    if (singleCellView())
        return nullptr;
    {
        std::lock_guard lock(view_->viewLock());
        const ScreenFormat* layout = view_->screen().current;
        const int cell = layout != nullptr ? layout->cellAt(ScreenPoint{point.x(), point.y()}) : -1;
        contextCamera_ = cell >= 0 ? layout->cells[std::size_t(cell)].camera : -1;
    }
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(QStringLiteral("201.3"));
    if (textInSupported()) {
        QAction* a = addItem(*menu, id(Cmd::ShowTextInData), text(11009, "Show Text-In"));
        a->setCheckable(true);
        // Ticked only if the window shows this very camera; the same test in onShowTextInData
        // decides that choosing the item hides the window.
        a->setChecked(textInWindowShown_ && contextCamera_ == textInWindowCamera_);
        a->setEnabled(view_->textInOverlay() && contextCamera_ >= 0);
    }
    return menu;
}

// In a single-cell view cameraMenu gives null and an empty menu takes its place, so the About item
// is offered there as well. If its string is absent the menu can stay empty, and onContextMenu
// then does not open it.
std::unique_ptr<QMenu> CReelRunnerDlg::windowMenu(QPoint point) {
    std::unique_ptr<QMenu> menu = cameraMenu(point);
    if (!menu) {
        menu = std::make_unique<QMenu>(this);
        menu->setObjectName(QStringLiteral("windowMenu"));
    }
    // The window manager's menu cannot take the About item: it ends this one, after a separator.
    const QString about = QString::fromStdString(loadStringCopy(10017));
    if (!about.isEmpty()) {
        // Without text-in support the camera menu has no items, and a separator would then stand
        // at the top.
        if (!menu->actions().isEmpty())
            menu->addSeparator();
        addItem(*menu, id(Cmd::About), about);
    }
    return menu;
}

// The point is in the coordinates of screen_: cellAt uses it as it is, and it is mapped to the
// global position for the popup.
void CReelRunnerDlg::onContextMenu(QPoint point) {
    if (shutDown_ || !started_ || screen_ == nullptr)
        return;
    std::unique_ptr<QMenu> menu = windowMenu(point);
    if (!menu || menu->actions().isEmpty())
        return;
    QAction* chosen = popup(*menu, screen_->mapToGlobal(point));
    if (chosen != nullptr && chosen->data().isValid())
        onCommand(chosen->data().toInt());
}

// Tells both the view and the window, but leaves textInWindowShown_ to the caller, who must keep
// it in step.
void CReelRunnerDlg::showTextInWindow(bool show) {
    view_->showTextInWindow(show);
    if (textInDlg_ != nullptr)
        textInDlg_->postShow(show, !show);
}

// The text-in overlay on or off; switching it off also hides the Text-In window.
void CReelRunnerDlg::onShowTextIn() {
    if (view_->textInOverlay()) {
        view_->setTextInOverlay(false);
        view_->clearCellArea();
        if (textInWindowShown_) {
            // Cleared along with the window; left set, it would make applyVisibleChannels show the
            // window again on the next return to a multi-cell view.
            textInWindowShown_ = false;
            showTextInWindow(false);
        }
    } else {
        view_->setTextInOverlay(true);
        if (!playCommandRuns())
            view_->redraw(Rect{});
    }
}

// The Text-In window for the camera of the camera menu: shown, moved to that camera, or hidden when it
// already shows it.
void CReelRunnerDlg::onShowTextInData() {
    if (contextCamera_ < 0 || !view_->textInOverlay())
        return; // the menu greys the item then
    if (textInWindowShown_ && contextCamera_ == textInWindowCamera_) {
        textInWindowShown_ = false;
        showTextInWindow(false);
        return;
    }
    // A window open for another camera is hidden first and shown again for the new one, with the
    // flag left set. Moving from camera 2 to camera 5 ends with textInWindowCamera_ 5 and a title
    // ending in 6, as titles count from 1.
    if (textInWindowShown_)
        showTextInWindow(false);
    else
        textInWindowShown_ = true;
    textInWindowCamera_ = contextCamera_;
    view_->setTextInWindowCamera(contextCamera_);
    showTextInWindow(true);
    if (textInDlg_ != nullptr)
        textInDlg_->setWindowTitle(
            QStringLiteral("%1 - %2").arg(text(11055, "Text-In")).arg(contextCamera_ + 1));
}

// Built anew for each opening, so ticks and greyed items reflect the state at that moment. While a
// play command runs, audio, draw mode and screen size cannot be changed. The item numbers are the
// ids that onCommand receives.
std::unique_ptr<QMenu> CReelRunnerDlg::propertyMenu() {
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(QStringLiteral("201.0"));
    const bool plays = playCommandRuns();
    addItem(*menu, 2021, text(11001, "Print"));
    addItem(*menu, 2022, text(11002, "Frame Info"));
    addItem(*menu, 2003, text(11003, "Image Processing"))->setEnabled(singleCellView());
    addItem(*menu, 2004, text(11014, "Play Speed Control"));
    menu->addSeparator();
    QAction* audio = addItem(*menu, 4021, text(11007, "Enable Audio"));
    audio->setCheckable(true);
    audio->setChecked(soundEnabled_);
    audio->setEnabled(soundAvailable_ && !plays);
    // YUV420 (fast) draws without interpolation: anti-aliasing shows on and cannot be changed.
    const bool fastYuv = (view_->drawModeInUse() & 1) != 0;
    QAction* smooth = addItem(*menu, 4013, text(11008, "Anti-Aliasing Screen"));
    smooth->setCheckable(true);
    smooth->setChecked(fastYuv || viewState().interpolate.load());
    smooth->setEnabled(!fastYuv);
    if (textInSupported()) {
        QAction* textIn = addItem(*menu, 4014, text(11009, "Show Text-In"));
        textIn->setCheckable(true);
        textIn->setChecked(view_->textInOverlay());
    }
    QMenu* drawing = menu->addMenu(text(11004, "Drawing Mode"));
    drawing->setObjectName(QStringLiteral("drawingMode"));
    QMenu* deinterlace = drawing->addMenu(text(11010, "Deinterlacing"));
    deinterlace->setObjectName(QStringLiteral("deinterlacing"));
    deinterlace->setEnabled(setupManager().modelCode() != 130);
    auto* filterGroup = new QActionGroup(deinterlace);
    // The ticked item comes from the filter the clip uses now, by the reverse of the mapping that
    // onCommand applies to the chosen id.
    const int filterItem = itemOfDeinterlace(int(clip_->deinterlaceFilter()));
    for (auto [item, sid, fallback] :
         {std::tuple{4032, 10120, "Not Use"}, std::tuple{4033, 11030, "Soften Filter"},
          std::tuple{4034, 11031, "Sharpen Filter"}, std::tuple{4035, 11032, "Edge Detect Filter   "}}) {
        QAction* a = addItem(*deinterlace, item, text(sid, fallback));
        a->setCheckable(true);
        a->setActionGroup(filterGroup);
        a->setChecked(item == filterItem);
    }
    drawing->addSeparator();
    auto* modeGroup = new QActionGroup(drawing);
    const int modeItem = itemOfDrawMode(std::uint32_t(view_->drawModeInUse()));
    const bool overlay = view_->renderer().hasOverlay();
    for (auto [item, label] :
         {std::pair{4001, "Overlay YUV422"}, std::pair{4002, "Overlay YUV420"},
          std::pair{4003, "Overlay RGB32"}, std::pair{4004, "Overlay RGB24"}, std::pair{4005, "YUV422"},
          std::pair{4006, "YUV420"}, std::pair{4007, "YUV420 (Fast)"}, std::pair{4008, "RGB32"},
          std::pair{4009, "RGB24"}, std::pair{4010, "RGB565"}, std::pair{4011, "RGB555"}}) {
        // Only the label of item 4007 comes from the string table; the others are format names
        // shown as they stand.
        QAction* a = addItem(*drawing, item, item == 4007 ? text(11011, label) : QString::fromLatin1(label));
        a->setCheckable(true);
        a->setActionGroup(modeGroup);
        a->setChecked(item == modeItem);
        // Items 4001 to 4004 need a renderer with an overlay. Without one, 4004 is greyed while
        // 4005 stays available, and during a play command all of them are greyed.
        a->setEnabled(!plays && (item > 4004 || overlay));
    }
    QMenu* sizes = menu->addMenu(text(11005, "Screen Size"));
    auto* sizeGroup = new QActionGroup(sizes);
    for (int item = id(Cmd::ScreenSizeFirst); item <= id(Cmd::ScreenSizeLast); ++item) {
        int w = 0, h = 0;
        // The label's numbers come from the same index that onScreenSize would store for this
        // item.
        screenSizeByIndex(screenSizeOfItem(item), w, h);
        QAction* a = addItem(*sizes, item, QStringLiteral("%1 x %2").arg(w).arg(h));
        a->setCheckable(true);
        a->setActionGroup(sizeGroup);
        a->setEnabled(!plays && !isFullScreenMode());
        a->setChecked(item == itemOfScreenSize(screenSizeIndex_));
    }
    QMenu* aspect = menu->addMenu(text(11015, "Aspect Ratio"));
    aspect->setObjectName(QStringLiteral("aspectRatio"));
    // The aspect ratio cannot be chosen while the zoom shows the picture at its actual size.
    aspect->setEnabled(!view_->isActualSize());
    auto* aspectGroup = new QActionGroup(aspect);
    const int aspectItem = itemOfAspect(view_->aspectMode());
    for (auto [item, sid, fallback] :
         {std::tuple{4039, 11016, "Fit to Screen"}, std::tuple{4040, 11017, "Original Ratio"},
          std::tuple{4041, 11018, "Actual Size (x1)"}}) {
        QAction* a = addItem(*aspect, item, text(sid, fallback));
        a->setCheckable(true);
        a->setActionGroup(aspectGroup);
        a->setChecked(item == aspectItem);
    }
    addItem(*menu, 4015, text(11006, "OSD Setup..."));
    return menu;
}

// A single-cell view whose cell shows the camera of the last decoded picture: what the capture at the
// recorded size takes.
bool CReelRunnerDlg::currentPictureIsShown() const {
    // The item is fetched before the lock is taken; the lock then covers the reading of the layout
    // and its first cell, the one that a single-cell view shows.
    const int camera = view_->currentItem().frame.channel;
    std::lock_guard lock(view_->viewLock());
    const ScreenFormat* layout = view_->screen().current;
    return view_->isSingleCell() && layout != nullptr && camera < ScreenFormat::kMaxCameras &&
           layout->cells[0].camera == camera;
}

std::unique_ptr<QMenu> CReelRunnerDlg::saveMenu() {
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(QStringLiteral("201.1"));
    addItem(*menu, 4016, text(10083, "Save as Image"));
    addItem(*menu, 4017, text(10119, "Save as Image (Actual Size)"))->setEnabled(currentPictureIsShown());
    addItem(*menu, 4018, text(10070, "Save as Reel-Cast"));
    addItem(*menu, 4019, text(10097, "Save as Video"));
    addItem(*menu, 4020, text(10096, "Reel-Cast Log"));
    return menu;
}

std::unique_ptr<QMenu> CReelRunnerDlg::zoomMenu() {
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(QStringLiteral("201.2"));
    auto* group = new QActionGroup(menu.get());
    // Actual size is tested first because onCommand sets it together with the zoomed flag; in the
    // other order Double would be ticked for it.
    const int checked = view_->isActualSize() ? 4066 : view_->isZoomed() ? 2001 : 2000;
    for (auto [item, sid, fallback] : {std::tuple{2000, 11012, "Normal"}, std::tuple{2001, 11013, "Double"},
                                       std::tuple{4066, 11018, "Actual Size (x1)"}}) {
        QAction* a = addItem(*menu, item, text(sid, fallback));
        a->setCheckable(true);
        a->setActionGroup(group);
        a->setEnabled(singleCellView());
        a->setChecked(item == checked);
    }
    return menu;
}

bool CReelRunnerDlg::eventFilter(QObject* watched, QEvent* event) {
    // Observes each event before the filter by type, since the left shift state needs more than
    // the key presses handled below.
    leftShift_.observe(*event);
    if (event->type() == QEvent::KeyPress) {
        auto* e = static_cast<QKeyEvent*>(event);
        // The meaning of a key depends on Alt, the left shift key, full screen and whether
        // something plays. Returning true ends the event here, while KeyAction::None lets it go on
        // to its widget.
        const KeyResult r = keyAction(keyOf(*e), e->modifiers() & Qt::AltModifier, leftShift_.held(*e),
                                      isFullScreenMode(), playing_ != 0);
        switch (r.action) {
        case KeyAction::None:
            return QWidget::eventFilter(watched, event);
        case KeyAction::Consume:
            return true;
        case KeyAction::Command:
            // The time is noted before the command runs, so anything the step sets off already
            // finds the new value.
            if (r.stepKey)
                lastStepKeyTime_ = std::chrono::steady_clock::now();
            onCommand(id(r.command));
            return true;
        case KeyAction::ToggleBar:
            if (fullScreenBar_)
                fullScreenBar_->setVisible(!fullScreenBar_->isVisible());
            activateWindow();
            return true;
        case KeyAction::StepUp:
            stepSpeed(5);
            return true;
        case KeyAction::StepDown:
            stepSpeed(-5);
            return true;
        case KeyAction::ResetSpeeds:
            resetSpeeds();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CReelRunnerDlg::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
}

// Gives the slider the focus, so that following wheel turns can reach it; this event itself goes
// to the base class and is not passed to the slider.
void CReelRunnerDlg::wheelEvent(QWheelEvent* event) {
    if (toolBar_ != nullptr)
        if (ArkSimpleSliderCtrl* s = toolBar_->slider(); s != nullptr && !s->hasFocus())
            s->setFocus();
    QWidget::wheelEvent(event);
}

} // namespace Vorel
