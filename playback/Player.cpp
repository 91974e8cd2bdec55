/*
 * Carries playback requests from any thread to one worker thread and reports what happens there to
 * a listener. A request is stored under mutex_ in a single pending slot, then the runner is asked
 * to start or stop the agent and sleeping waiters are woken. On the worker, onBegin moves the
 * pending request into the current one, searchFunc carries it out and onEnd reports it over;
 * onException shuts the trackers down when something escapes. Growing serial numbers tell whether
 * the latest request is still under way. Requests are dropped while runner_ is null, so init has
 * to come first and cleanup ends their acceptance.
 */
#include "playback/Player.h"

#include "foundation/AgentRunner.h"
#include "foundation/Exception.h"
#include "foundation/Invariant.h"
#include "foundation/Trace.h"
#include "playback/EventLogTracker.h"
#include "playback/PlayerListener.h"
#include "playback/TextInTracker.h"

namespace Vorel {

Player::Player() = default;

namespace {

// Zero stands for no command. The range test relies on the codes from first (1000001) to fillCells
// (1000008) having no holes; rollbackCommandCode (3000001) fails it, as it must never be pending
// or current.
bool isCommandCode(int code) {
    return code == 0 || isPlayCommand(code) ||
           (code >= commandCode(PlayCommand::first) && code <= commandCode(PlayCommand::fillCells));
}

} // namespace

void Player::checkState() const {
    if constexpr (kInvariantChecks) {
        std::lock_guard<std::mutex> lock(mutex_);
        checkStateLocked();
    }
}

// The caller holds mutex_. checkState takes that lock itself, so calling it from a locked section
// would deadlock; such sections call this one.
void Player::checkStateLocked() const {
    if constexpr (kInvariantChecks) {
        const int pending = pendingCommand_.load();
        const int current = currentCommand_.load();
        REEL_INVARIANT(isCommandCode(pending), "Player (1): the pending command is a command code");
        REEL_INVARIANT(isCommandCode(current), "Player (1): the current command is a command code");
        REEL_INVARIANT(!holdingAtEnd_.load() || isPlayCommand(current),
                       "Player (2): holding at the end only inside a play command");
        // This holds because onBegin stores the thread id before the command, and onEnd and
        // onException clear the command before the id. Swapping either pair would break it.
        REEL_INVARIANT(current == 0 || workerThread_.load() != std::thread::id(),
                       "Player (3): a current command has its worker thread");
    }
}

// Asks lastRunner_, not runner_: cleanup and onException clear runner_ while the worker may still
// hold the Player, and only a cleanup that got it released clears lastRunner_.
Player::~Player() {
    AgentRunner* runner = lastRunner_.load();
    if (runner == nullptr || !runner->holdsAgent(this))
        return;
    if (onWorkerThread()) {
        // The Player's own command destroys it: nothing can make that safe.
        Trace::warn("Player::~Player(): destroyed by its own running command\n");
        return;
    }
    Trace::warn("Player::~Player(): the worker still holds the Player; stopping it\n");
    if (!releaseFromWorker(runner)) {
        // Freeing the Player under a running command would corrupt memory; keep waiting.
        Trace::warn("Player::~Player(): waiting without limit for the command to end\n");
        runner->releaseAgent(this, 0);
    }
}

void Player::setListener(PlayerListener* listener) {
    listener_.store(listener);
}

// Between commands workerThread_ is the default id, which no running thread has, so the answer is
// then false on every thread.
bool Player::onWorkerThread() const {
    return workerThread_.load() == std::this_thread::get_id();
}

// A refused frame ends only the command it happened in, since onBegin clears the flag for the next
// one.
bool Player::stopping() const {
    return isStopRequested() || frameRefused_;
}

void Player::wakeWaiters() {
    // Taking the lock orders the wake after a waiter's check of its condition, so it is not lost.
    { std::lock_guard<std::mutex> lock(mutex_); }
    wake_.notify_all();
}

// True when the runner no longer holds the Player. The stop is requested before the wake, so a
// command sleeping on wake_ finds it when it looks again; the bounded wait comes last. On false
// the command may still be using the trackers, and the caller must leave them alone.
bool Player::releaseFromWorker(AgentRunner* runner) {
    if (runner == nullptr || !runner->holdsAgent(this))
        return true;
    runner->stopAgent(this);
    wakeWaiters();
    if (runner->releaseAgent(this, stopLimitMs))
        return true;
    Trace::warn("Player: the running command did not stop within %u ms\n", stopLimitMs);
    return false;
}

// May be called again on a used Player: the previous worker has to let go first, because the
// resets below would otherwise change state under a running command. If it does not, false is
// returned with nothing reset.
bool Player::init(AgentRunner* runner, void* buffer, std::uint32_t bufferSize, bool useReadCache) {
    if (runner == nullptr)
        return false;
    if (AgentRunner* previous = lastRunner_.load(); previous != nullptr && !releaseFromWorker(previous))
        return false;
    textInOptions_.store(defaultOptions);
    eventLogOptions_.store(defaultOptions);
    status_.store(0);
    currentCommand_.store(0);
    pendingCommand_.store(0);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The serials keep counting across inits. With 7 requests posted so far this becomes 7,
        // and the test 7 < 7 in commandUnderWay is false.
        endedSerial_ = postedSerial_.load(); // nothing is under way
    }
    audioMode_ = 2;
    rollbackPending_.store(false);
    holdingAtEnd_.store(false);
    endAcknowledged_.store(false);
    needKeyFrame_.store(0xFFFFFFFFu);
    notFoundReporting_ = true;
    badGroups_.reset();
    runner_.store(runner);
    // Set before the trackers are attached, so that a failure below reaches cleanup with the
    // runner known.
    lastRunner_.store(runner);
    try {
        useReadCache_ = useReadCache;
        frameTracker_.attach(runner->storageGroup(), useReadCache);
        frameTracker_.setBuffer(static_cast<std::uint8_t*>(buffer), bufferSize);
        if (frameTracker_.open(false) != nullptr) {
            openTrackers();
            // lastShownSpot_ is not reset above, so a Player initialised again returns to the
            // place it last showed; without one it stands on the newest frame.
            if (lastShownSpot_.isValid())
                frameTracker_.moveTo(lastShownSpot_, true);
            else
                frameTracker_.last();
            return true;
        }
    } catch (Exception& e) {
        reportError("Player::init()", e);
    } catch (...) {
        Trace::warn("Player::init(): unexpected exception\n");
    }
    // Reached both when open finds no frame and when something was thrown.
    cleanup();
    return false;
}

// The text-in and event-log trackers join the frame tracker's group, at their last records.
void Player::openTrackers() {
    StorageGroup* group = frameTracker_.group();
    textInTracker_.attach(group, useReadCache_);
    textInTracker_.open(false);
    eventLogTracker_.attach(group, useReadCache_);
    eventLogTracker_.open(false);
}

// Event log, text-in, then frames: each closed and detached.
void Player::closeTrackers() {
    eventLogTracker_.close();
    eventLogTracker_.detach();
    textInTracker_.close();
    textInTracker_.detach();
    frameTracker_.close();
    frameTracker_.detach();
}

// False means the mask equals the owner's present one and nothing was touched.
bool Player::setChannels(const std::uint32_t& mask, int singleChannel) {
    std::uint32_t old = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // During a rollback's search the play mask holds one camera more for the search's sake; the
        // owner's mask is the one it replaced, and the new one ends that search.
        old = rollbackBit_ != 0 ? maskBeforeRollback_ : playMask_.load();
        if (mask == old)
            return false;
        rollbackBit_ = 0;
        // A negative argument asks for the value to be worked out: -2 for no camera, the index for
        // exactly one, -1 for several. Mask 0b0100 gives 2; mask 0b0101 gives 0 at the first set
        // bit and -1 at the second, where it stays.
        if (singleChannel < 0) {
            singleChannel = -2;
            for (unsigned c = 0; c < maxCameras; ++c)
                if ((mask >> c) & 1u)
                    singleChannel = singleChannel == -2 ? static_cast<int>(c) : -1;
        }
        // Only added cameras are marked: going from 0b0011 to 0b0110 sets 0b0100. Or-ing keeps
        // marks that are still open, and doing it before playMask_ is stored means the marks are
        // in place when the new mask becomes visible.
        needKeyFrame_.fetch_or(mask & ~old);
        singleChannel_.store(singleChannel);
        playMask_.store(mask);
    }
    wake_.notify_all();
    return true;
}

// Starts nothing by itself: onBegin copies the scope into activeScope_ when a command begins.
void Player::setScope(const TimeRange& scope) {
    std::lock_guard<std::mutex> lock(mutex_);
    scope_ = scope;
}

TimeRange Player::scope() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return scope_;
}

void Player::setTextInOptions(std::uint32_t options) {
    textInOptions_.store(options);
}

void Player::setEventLogOptions(std::uint32_t options) {
    eventLogOptions_.store(options);
}

void Player::setAudioMode(int mode) {
    audioMode_ = mode;
}

// There is one pending slot, so a request that has not begun yet is replaced by a later one.
void Player::command(PlayCommand command, const Spot& spot, int precision, bool forward) {
    const int cmd = commandCode(command);
    AgentRunner* runner = runner_.load();
    if (runner == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A goto skips the repeat check because two of them share a code but may name different
        // spots.
        if (cmd != cmdGoto) {
            const int current = currentCommand_.load();
            const int pending = pendingCommand_.load();
            // A running command that a later request has stopped does not carry this one out.
            const bool runsOn = pending == 0 && !isStopRequested();
            // Play asked for during a running play is dropped. If last is already pending, or the
            // running play was told to stop, the same play request is new and must be posted.
            if (cmd == pending || (cmd == current && runsOn))
                return;
            // Steps have no effect while a play command is current.
            if ((cmd == cmdStepBackward || cmd == cmdStepForward) && isPlayCommand(current))
                return;
        } else {
            pendingGotoSpot_ = spot;
            pendingGotoPrecision_ = precision;
            pendingGotoForward_ = forward;
        }
        pendingCommand_.store(cmd);
        // Done under the same lock as the store above, so the serial onBegin takes belongs to the
        // command it takes.
        postLocked(cmd);
        checkStateLocked();
    }
    // Called after the lock is released, since onBegin needs the same mutex on the worker.
    runner->startAgent(this);
    wakeWaiters();
}

void Player::goFirst() {
    command(PlayCommand::first, Spot(), 0, true);
}

void Player::play(PlayCommand cmd) {
    command(cmd, Spot(), 0, true);
}

void Player::refresh() {
    command(PlayCommand::refresh, Spot(), 0, true);
}

// Unlike command, this drops no repeats: each request brings its own stretch list, and the latest
// replaces one not yet begun.
void Player::fillCells(std::vector<Spot> stretchBegins, bool withShown) {
    const int cmd = cmdFillCells;
    AgentRunner* runner = runner_.load();
    if (runner == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pendingFill_ = FillRequest{std::move(stretchBegins), withShown};
        pendingCommand_.store(cmd);
        postLocked(cmd);
        checkStateLocked();
    }
    runner->startAgent(this);
    wakeWaiters();
}

void Player::pause(bool rollback) {
    AgentRunner* runner = runner_.load();
    if (runner == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The rollback wish is recorded only for a running play command; otherwise the flag keeps
        // its value.
        if (isPlayCommand(currentCommand_.load())) {
            rollbackPending_.store(rollback);
            if (!rollback)
                needKeyFrame_.store(0xFFFFFFFFu);
        }
        pendingCommand_.store(0);
        // A pause takes a serial too, with code 0, so commandUnderWay answers 0 at once even while
        // the stopped command is still winding down.
        postLocked(0);
        checkStateLocked();
    }
    runner->stopAgent(this);
    wakeWaiters();
}

// The caller holds mutex_, which keeps the serial and lastPosted_ in step.
void Player::postLocked(int cmd) {
    pendingSerial_ = postedSerial_.load() + 1;
    postedSerial_.store(pendingSerial_);
    lastPosted_ = cmd;
}

// The running command is no longer under way from its end's report on: whoever hears the report and asks
// then finds nothing under way.
void Player::markEnded() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Takes the serial of the command that began, not the latest posted. If play began as 5 and a
    // goto was posted as 6 meanwhile, 5 < 6 still reports the goto as under way.
    endedSerial_ = beganSerial_.load();
}

int Player::commandUnderWay() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return endedSerial_ < postedSerial_.load() ? lastPosted_ : 0;
}

void Player::notifyEndOfPlay() {
    if (runner_.load() == nullptr)
        return;
    bool idle = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (isPlayCommand(currentCommand_.load())) {
            rollbackPending_.store(false);
        } else {
            idle = true;
        }
        endAcknowledged_.store(true);
        checkStateLocked();
    }
    wake_.notify_all();
    // Outside the lock, because a listener that calls back into the Player, for example
    // commandUnderWay, would otherwise deadlock. With a play command current no state is reported
    // from here.
    if (PlayerListener* l = listener_.load(); idle && l != nullptr)
        l->playState(0);
}

void Player::cleanup() {
    AgentRunner* runner = runner_.load();
    // Emptied before the stop, so the worker finds no further command to take.
    pendingCommand_.store(0);
    if (runner != nullptr) {
        if (onWorkerThread()) {
            // Called from the Player's own command: it ends when that returns; never wait on oneself.
            runner->stopAgent(this);
        } else if (!releaseFromWorker(runner)) {
            // The command still uses the trackers; leave them to it. The destructor waits again.
            runner_.store(nullptr);
            return;
        } else {
            // Let go of for good: the destructor need not reach the worker, which may be gone by then.
            lastRunner_.store(nullptr);
        }
    }
    try {
        closeTrackers();
    } catch (Exception& e) {
        reportError("Player::cleanup()", e);
        // The failure may have come before the frame tracker's turn, so it is closed and detached
        // on its own; isOpen avoids closing it twice.
        try {
            if (frameTracker_.isOpen())
                frameTracker_.close();
            frameTracker_.detach();
        } catch (...) {
        }
    }
    runner_.store(nullptr);
}

// Runs on the worker after a failed command. The reload it posts stays pending until a later
// onBegin takes it; if reopening throws as well, the Player is cleaned up.
void Player::reloadTrackers() {
    try {
        // Closed and reopened on the same group: the banks are found afresh, the buffer stays.
        eventLogTracker_.close();
        textInTracker_.close();
        frameTracker_.close();
        const Frame* f = frameTracker_.open(false);
        textInTracker_.open(false);
        eventLogTracker_.open(false);
        if (f != nullptr) {
            requestReload();
        } else if (PlayerListener* l = listener_.load()) {
            l->error(Exception("Player::searchFunc()", 0));
        }
    } catch (Exception& e) {
        reportError("Player::reloadTrackers()", e);
        cleanup();
    }
}

void Player::requestReload() {
    command(PlayCommand::reload, Spot(), 0, true);
}

void Player::reportError(const char* tag, const Exception& caught) {
    PlayerListener* l = listener_.load();
    if (l == nullptr)
        return;
    // The listener gets the caller's tag and a reduced code: 1 for a caught code of 0, 2 for any
    // other. The playState(0) that follows tells it that playing is over.
    l->error(Exception(tag, caught.code() == 0 ? 1 : 2));
    l->playState(0);
}

void Player::addStatus(std::uint32_t bits) {
    setStatus(status_.load() | bits);
}

void Player::removeStatus(std::uint32_t bits) {
    setStatus(status_.load() & ~bits);
}

void Player::setStatus(std::uint32_t word) {
    // The exchange returns the old word, so the listener hears of changes only: adding a bit that
    // is already set reports nothing.
    if (status_.exchange(word) == word)
        return;
    if (PlayerListener* l = listener_.load())
        l->playerStatus(word);
}

void Player::onBegin() {
    workerThread_.store(std::this_thread::get_id());
    frameRefused_ = false;
    int cmd = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taking the command empties the slot, so a request arriving from now on waits for the
        // next run. Zero is found when a pause cleared the slot before the worker got to it.
        cmd = pendingCommand_.exchange(0);
        currentCommand_.store(cmd);
        if (cmd != 0)
            beganSerial_.store(pendingSerial_);
        if (cmd == cmdGoto) {
            // Copied so that a new goto can overwrite the pending fields while this one runs.
            gotoSpot_ = pendingGotoSpot_;
            gotoPrecision_ = pendingGotoPrecision_;
            gotoForward_ = pendingGotoForward_;
        }
        if (cmd == cmdFillCells)
            fill_ = pendingFill_;
        activeScope_ = scope_;
        checkStateLocked();
    }
    if (cmd == 0)
        return;
    // Read before the next line clears it. Whatever command comes first uses the flag up, so play
    // followed by playWithSound gets no lead sound.
    leadSound_ = atFirstPicture_ && cmd == cmdPlayWithSound;
    atFirstPicture_ = false;
    if (PlayerListener* l = listener_.load())
        l->commandBegin(cmd);
    needKeyFrame_.store(0xFFFFFFFFu);
    std::lock_guard<std::mutex> lock(mutex_);
    holdingAtEnd_.store(false);
    endAcknowledged_.store(true);
    checkStateLocked();
}

void Player::searchFunc() {
    const int cmd = currentCommand_.load();
    if (cmd == 0)
        return;
    // No camera selected is a status, not an error: the command ends normally, and onEnd still
    // reports it.
    if (playMask_.load() == 0) {
        addStatus(statusNoChannel);
        return;
    }
    removeStatus(statusNoChannel);
    try {
        runCommand(cmd);
    } catch (Exception& e) {
        reportError("Player::searchFunc()", e);
        reloadTrackers();
    }
}

void Player::onEnd() {
    const int cmd = currentCommand_.load();
    if (cmd != 0) {
        markEnded();
        if (PlayerListener* l = listener_.load())
            l->commandEnd(cmd);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Both are cleared under one lock, since holding at the end without a play command would
        // break invariant (2) for anyone checking in between.
        currentCommand_.store(0);
        holdingAtEnd_.store(false);
        checkStateLocked();
    }
    workerThread_.store(std::thread::id());
    wake_.notify_all();
}

// Something escaped a command (or its begin or end): the command is over and the Player is left as after
// a cleanup. This runs on the worker inside the Player's own job, so it must not wait for the job to end.
void Player::onException(Exception& error) {
    // The exchange yields the command for the reports below and at the same time leaves none
    // current.
    const int cmd = currentCommand_.exchange(0);
    pendingCommand_.store(0);
    if (cmd != 0)
        markEnded();
    PlayerListener* l = listener_.load();
    // The listener may throw in turn; catching that here lets the trackers still be closed and the
    // waiters woken.
    try {
        reportError("Player::searchFunc()", error);
        if (cmd != 0 && l != nullptr)
            l->commandEnd(cmd);
    } catch (...) {
        Trace::warn("Player::onException(): the listener threw while the failure was reported\n");
    }
    try {
        closeTrackers();
    } catch (...) {
        Trace::warn("Player::onException(): closing the trackers failed\n");
    }
    // Further requests are dropped until the next init. lastRunner_ stays set, so that init or the
    // destructor can still wait for this job to be released.
    runner_.store(nullptr);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        holdingAtEnd_.store(false);
    }
    workerThread_.store(std::thread::id());
    wake_.notify_all();
}

} // namespace Vorel
