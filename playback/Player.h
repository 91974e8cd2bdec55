#pragma once
// The playback engine: a job of the "Search" worker that runs one requested command at a time (play
// forwards or backwards, key frames only, steps, first, last, go-to at nine precisions, refresh, reload)
// over its own frame, text-in and event-log trackers, checks each delivered frame's fingerprint and
// reports everything to one PlayerListener. It never paces, decodes or draws.
//
// Threads: setListener, init, setChannels, setScope, command, pause, notifyEndOfPlay and cleanup are
// called by the owner (the UI thread); commands run on the worker. The getters may be called from any
// thread. No listener call is made while the Player's lock is held, and the lock is never held across a
// tracker read, so the owner never waits on the disk.
//
// States and transitions (the function that makes each):
//   unbound      -> idle          init binds the worker and opens the trackers (false: stays unbound).
//   idle         -> pending       command stores the code (and a go-to's spot, precision, direction)
//                                 under the lock and starts the job; a newer command replaces a pending
//                                 one and stops the running one. pause and cleanup drop what is pending.
//                                 Each post (command, fillCells, pause) takes the next serial number.
//   pending      -> current       onBegin (worker) takes the pending code under the lock, reports
//                                 commandBegin; searchFunc runs it (runCommand); onEnd reports
//                                 commandEnd and clears it -> idle.
//   current play: searching      playLoop steps to the first acceptable frame; none: nothingToPlay shows
//                                 the first or last frame, outOfScope(0 or 3), playState(0).
//              -> playing        PlayTuner::started reports playState(code); frames go out through
//                                 deliverFrame until a stop request, an empty play mask or the end.
//              -> holding at end PlayTuner::endOfScope sets holdingAtEnd, clears endAcknowledged (under
//                                 the lock) and reports outOfScope(1 or 2); idleAtEnd / holdAtEnd wait.
//              -> end acknowledged  notifyEndOfPlay sets endAcknowledged (under the lock, cancelling a
//                                 due rollback); idleAtEnd clears holdingAtEnd and the loop ends. A stop
//                                 request or a channel change also ends the hold.
//              -> rollback       pause(true) sets rollbackPending (under the lock) and stops the job;
//                                 PlayTuner::finished then runs rollback (also when a play command is
//                                 pending), as PlayTuner::channelsChanged does: commandBegin(rollbackCode),
//                                 rollbackPoint, the search for that frame with its camera added to the
//                                 play mask, commandEnd(rollbackCode); rollbackPending is cleared.
//              -> finished       PlayTuner::finished reports playState(0) unless a play command follows.
//   idle, notifyEndOfPlay       reports playState(0) on the caller's thread.
//   any          -> idle + reload  an Exception from a command: reportError (error, playState(0)), then
//                                 reloadTrackers reopens the trackers and posts cmdReload.
//   any          -> unbound       cleanup (owner: stops the job, bounded wait, closes the trackers);
//                                 onException (worker: something escaped a command).
//
// Invariants, checked by checkState() after each transition of this file's hand-shakes in the builds
// with invariant checks (foundation/Invariant.h):
//   (1) the pending and the current command are each 0 or a command code (playback/PlayCommand.h);
//   (2) holding at the end happens only inside a play command;
//   (3) a current command runs on a worker thread: while it is set, the worker's thread is known.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/SearchAgent.h"
#include "foundation/Spot.h"
#include "foundation/TimeRange.h"
#include "playback/DamagedGroupScreen.h"
#include "playback/EventLogTracker.h"
#include "playback/FrameTracker.h"
#include "playback/PlayCommand.h"
#include "playback/TextInTracker.h"
#include "storage/records/BankType.h"
#include "storage/records/IFingerPrint.h"

namespace Vorel {

class AgentRunner;
class Exception;
class PlayerListener;

class Player : public SearchAgent {
public:
    // Command codes as the reports carry them (playback/PlayCommand.h names them).
    static constexpr int cmdPlay = commandCode(PlayCommand::play);
    static constexpr int cmdPlayWithSound = commandCode(PlayCommand::playWithSound);
    static constexpr int cmdPlayBackward = commandCode(PlayCommand::playBackward);
    static constexpr int cmdKeyPlay = commandCode(PlayCommand::keyPlay);
    static constexpr int cmdFirst = commandCode(PlayCommand::first);
    static constexpr int cmdLast = commandCode(PlayCommand::last);
    static constexpr int cmdGoto = commandCode(PlayCommand::gotoSpot);
    static constexpr int cmdStepBackward = commandCode(PlayCommand::stepBackward);
    static constexpr int cmdStepForward = commandCode(PlayCommand::stepForward);
    static constexpr int cmdRefresh = commandCode(PlayCommand::refresh);
    static constexpr int cmdReload = commandCode(PlayCommand::reload);
    static constexpr int cmdFillCells = commandCode(PlayCommand::fillCells);
    // Not a command: commandBegin and commandEnd carry it around a rollback.
    static constexpr int rollbackCode = rollbackCommandCode;

    // Status word bits.
    static constexpr std::uint32_t statusNoChannel = 0x1;
    static constexpr std::uint32_t statusBadFrame = 0x2;

    // Option bits of textInOptions and eventLogOptions: when records are fed with the frames.
    static constexpr std::uint32_t feedOnPlay = 0x1;    // commands 1, 2, -1, -2
    static constexpr std::uint32_t feedOnKeyPlay = 0x2; // commands 3..5, -3..-5
    static constexpr std::uint32_t feedOnStep = 0x100;  // steps
    static constexpr std::uint32_t feedOnGoto = 0x200;  // first, last and go-to
    static constexpr std::uint32_t defaultOptions = 0x301;

    // The longest run of frames walked back to find the key frame of an inter frame.
    static constexpr int maxRebuildFrames = DamagedGroupScreen::maxKeyWalk;
    // How long cleanup and the destructor wait for a running command to end.
    static constexpr std::uint32_t stopLimitMs = 5000;

    // Frame filters pushed on the frame tracker (playback/PlayerPlugins.h).
    class FramePlugin;
    class AllPlugin;
    class KeyPlugin;
    class BackKeyPlugin;
    class TextInPlugin;
    // The behaviour of each play mode inside the one play loop (playback/PlayerTuners.h).
    class PlayTuner;
    class ForeTuner;
    class BackTuner;
    class FastKeyTuner;
    class ForeKeyTuner;
    class BackKeyTuner;

    Player();
    // The owner calls cleanup first. Should the worker still hold the Player, the destructor stops it and
    // waits (bounded) until it lets go.
    ~Player() override;

    void setListener(PlayerListener* listener);
    // Binds the Player to the worker and opens its trackers on the worker's group at the last frame (or at
    // the last shown frame after a re-init). False when the group has no frame or on an error.
    bool init(AgentRunner* runner, void* buffer, std::uint32_t bufferSize, bool useReadCache);
    // False when mask is the current play mask. A negative single is derived from the mask: the channel
    // when exactly one bit is set, -1 for several, -2 for none.
    bool setChannels(const std::uint32_t& mask, int singleChannel);
    void setScope(const TimeRange& scope);
    TimeRange scope() const;
    void setTextInOptions(std::uint32_t options);
    void setEventLogOptions(std::uint32_t options);
    // Which audio frames play with sound (2) delivers: 2 the single channel's, 1 every one, other values
    // none. Set while no command runs; init sets 2.
    void setAudioMode(int mode);

    // Posts a command (spot, precision and direction are those of a go-to). The command that already runs
    // or waits is not posted again, unless it runs and something else was asked for since.
    void command(PlayCommand cmd, const Spot& spot, int precision, bool forward);
    void goFirst();
    void play(PlayCommand cmd);
    void refresh();
    // After a jump while not playing: every played camera's last picture at or before the shown frame's
    // spot (from its key frame, the frames between delivered as not target), each camera's last one as
    // target; a camera with no picture at or before the spot in the recorded stretch that holds it (the
    // latest of stretchBegins at or before it; none: no bound) shows its first key frame after the spot
    // when that lies in the spot's second, and is otherwise reported by noPicture. The shown frame's camera
    // is left out unless withShown. The shown frame stays the Player's: these targets do not change it, and
    // the walk ends on it; they count as shown for the frame steps. Any newer command cancels it.
    void fillCells(std::vector<Spot> stretchBegins, bool withShown);
    // Stops the running command; during play, rollback asks it to return to the frame on screen.
    void pause(bool rollback);
    // The display side has shown every frame it was given.
    void notifyEndOfPlay();
    // Stops the running command (bounded wait) and detaches the trackers.
    void cleanup();
    // Reopens the trackers after the storage changed and posts a reload.
    void reloadTrackers();

    // Checks the invariants above (under the lock); aborts when one is broken. Nothing in builds without
    // invariant checks.
    void checkState() const;
    // Test hook: breaks invariant (2), as a faulty hand-shake would, so that a death test sees the check
    // fire.
    void breakHoldForTest() { holdingAtEnd_.store(true); }

    bool isInitialised() const { return runner_.load() != nullptr; }
    int currentCommand() const { return currentCommand_.load(); }
    int pendingCommand() const { return pendingCommand_.load(); }
    // The serial number of the last post (command, fillCells or pause; 0 before any), and of the command
    // that began last (running, or ended; read during its reports, the reported command's). A command
    // whose serial is not the last post's has been followed by another request.
    std::uint64_t postedSerial() const { return postedSerial_.load(); }
    std::uint64_t beganSerial() const { return beganSerial_.load(); }
    // The command posted last, while it is still to end (pending, or running until its end is reported):
    // its code; 0 once it ended, when a pause dropped it, or when nothing was posted.
    int commandUnderWay() const;
    std::uint32_t playMask() const { return playMask_.load(); }
    int singleChannel() const { return singleChannel_.load(); }
    std::uint32_t status() const { return status_.load(); }
    std::uint32_t textInOptions() const { return textInOptions_.load(); }
    std::uint32_t eventLogOptions() const { return eventLogOptions_.load(); }

protected:
    void onBegin() override;
    void searchFunc() override;
    void onEnd() override;
    void onException(Exception& error) override;

private:
    using FrameFilter = bool (Player::*)(const Frame&);

    // Lifecycle and reports (Player.cpp).
    void closeTrackers();
    void openTrackers();
    void requestReload();
    void reportError(const char* tag, const Exception& caught);
    void addStatus(std::uint32_t bits);
    void removeStatus(std::uint32_t bits);
    void setStatus(std::uint32_t word);
    void wakeWaiters();
    // Gives a post of cmd (0: a pause) the next serial number; under the lock.
    void postLocked(int cmd);
    // The running command's serial becomes the last ended (before its end is reported).
    void markEnded();
    bool stopping() const;
    bool onWorkerThread() const;
    void checkStateLocked() const;
    // Stops the command and waits (bounded) until the worker lets go of the Player; false when it gave up.
    bool releaseFromWorker(AgentRunner* runner);

    // Commands and navigation (PlayerCommands.cpp).
    void runCommand(int cmd);
    void notFound(const Spot& spot, int precision);
    void outOfScope(int type);
    bool isPlayableKeyFrame(const Frame& frame);
    bool isPlayableVideoFrame(const Frame& frame);
    // A playable video frame that is not the picture its channel's cell already shows: what a frame step
    // stops at, so every step changes the picture of some cell.
    bool isSteppableFrame(const Frame& frame);
    bool inPlayMask(unsigned channel) const {
        return channel < maxCameras && ((playMask_.load() >> channel) & 1u) != 0;
    }
    // Gives the frame tracker the mask, keeping it on the frame it stands on.
    void syncTrackerMask(std::uint32_t mask);
    void beginTracking();
    bool keepTracking(const char* tag);
    void endTracking(const char* tag);
    const Frame* prevFrame(FrameFilter filter);
    const Frame* nextFrame(FrameFilter filter);
    const Frame* walkFrame(FrameFilter filter, bool forward);
    bool loadVideoFrame();
    bool loadKeyFrame();
    // While keepShown_ is set, the frame last delivered as target is not delivered again.
    bool isKeptShown(const Frame& frame) const;
    int findKeyFrame(unsigned channel);
    bool makeFrame(unsigned channel, const Spot& target, int total);
    void moveToFirst();
    void moveToLast();
    void stepBackward();
    void stepForward();
    void gotoKeyFrame(const Spot& spot, bool forward);
    void gotoVideoFrame(const Spot& spot, bool forward);
    bool spotByTickPrecision(const Spot& spot, std::uint32_t mask);
    void gotoTick(const Spot& spot);
    void gotoTickOrSecond(const Spot& spot);
    bool spotByTimePrecision(const Spot& spot, int precision);
    void refreshFrame();
    void reloadFrame();
    void rollback();
    void runFillCells();

    // Play and frame delivery (PlayerPlay.cpp).
    void playForward();
    void playBackward();
    void fastForward(std::uint32_t interval);
    void fastBackward(std::uint32_t interval);
    void playLoop(PlayTuner& tuner, bool withTextIn, bool withEventLog);
    // Forward play from the recording's first picture: the sound stored before it, which the move to the
    // first frame passed over, is played first.
    void playLeadSound(PlayTuner& tuner, FrameTracker::Plugin* plugin);
    bool checkBad(const Frame& frame, const char* tag);
    void deliverFrame(const Frame& frame, bool isTarget);
    void holdAtEnd();
    bool inScope(const Frame& frame, bool forward) const;
    // inScope, or a frame that leaps past the scope's end forwards (FrameTracker::leapsPast); the
    // tracker stands on the frame again with its data read, frame pointing at it.
    bool inScopeOrLeaps(const Frame*& frame, bool forward);
    const TextInRecord* startTextIn(const Spot& spot);
    const TextInRecord* feedTextIn(const TextInRecord* record, bool forward, const Spot& frameSpot);
    const EventLogRecord* startEventLog(const Spot& spot);
    const EventLogRecord* feedEventLog(const EventLogRecord* record, bool forward, const Spot& frameSpot);
    void textInForGoto(const Frame& frame);
    void textInForStepBack(const Frame& frame);
    void textInForStepForward(const Frame& frame);
    void eventLogForGoto(const Frame& frame);
    void eventLogForStepBack(const Frame& frame);
    void eventLogForStepForward(const Frame& frame);

    // Shared with every thread: set by init and cleanup (owner) or onException (worker), read anywhere.
    // The worker while the Player is initialised, and the last one it was bound to (which may still hold
    // it after a cleanup that gave up waiting).
    std::atomic<AgentRunner*> runner_{nullptr};
    std::atomic<AgentRunner*> lastRunner_{nullptr};
    std::atomic<PlayerListener*> listener_{nullptr};
    // The thread that runs the current command (none between commands).
    std::atomic<std::thread::id> workerThread_{};

    // The lock. It guards the pending command and its go-to parameters, the hand-over to the current
    // command, the play mask with the single channel, the scope, the end-of-play handshake and the
    // rollback's mask change. Held only for those fields: never across a tracker read or a listener call.
    mutable std::mutex mutex_;
    // Wakes the play loop holding at the end.
    std::condition_variable wake_;

    // Written under the lock by the owner (and by the worker at a hand-over), read by the worker without
    // it: a change takes effect at the worker's next check.
    std::atomic<int> pendingCommand_{0};
    // The posts' serial numbers: the last post's, the pending command's, the command that began last, the
    // command that ended last; and the code of the last command posted (0 after a pause).
    std::atomic<std::uint64_t> postedSerial_{0};
    std::uint64_t pendingSerial_ = 0;
    std::atomic<std::uint64_t> beganSerial_{0};
    std::uint64_t endedSerial_ = 0;
    int lastPosted_ = 0;
    Spot pendingGotoSpot_;
    int pendingGotoPrecision_ = 0;
    bool pendingGotoForward_ = true;
    std::atomic<std::uint32_t> playMask_{0xFFFFFFFFu};
    std::atomic<int> singleChannel_{-1};
    TimeRange scope_;
    std::atomic<bool> rollbackPending_{false};
    std::atomic<bool> holdingAtEnd_{false};
    std::atomic<bool> endAcknowledged_{false};
    // While a rollback's search runs: the camera bit it added to the play mask (0 otherwise) and the
    // owner's mask it replaced, which setChannels compares with and which comes back afterwards.
    std::uint32_t rollbackBit_ = 0;
    std::uint32_t maskBeforeRollback_ = 0;

    // Atomics without the lock: written by the worker (the status word, the current command) or by the
    // owner (options, channels needing a key frame), read anywhere.
    std::atomic<int> currentCommand_{0};
    std::atomic<std::uint32_t> status_{0};
    std::atomic<std::uint32_t> needKeyFrame_{0};
    std::atomic<std::uint32_t> textInOptions_{0};
    std::atomic<std::uint32_t> eventLogOptions_{0};

    // The worker's: used by the running command only. init and cleanup (owner) touch them while no
    // command runs; setAudioMode is called only then too.
    FrameTracker frameTracker_;
    TextInTracker textInTracker_;
    EventLogTracker eventLogTracker_;
    bool useReadCache_ = false;
    IFingerPrint fingerprint_;
    int audioMode_ = 2;
    TimeRange activeScope_; // the scope of the running command, taken from scope_ by onBegin
    struct FillRequest {
        std::vector<Spot> stretchBegins;
        bool withShown = false;
    };
    FillRequest pendingFill_; // under the lock, like the pending go-to
    FillRequest fill_;        // the running fill's, taken by onBegin
    Spot gotoSpot_;           // the running go-to's parameters, taken from the pending ones by onBegin
    int gotoPrecision_ = 0;
    bool gotoForward_ = true;
    int lastShownChannel_ = -1;
    Spot lastShownSpot_;
    // Per channel the Spot last delivered as target since the last command other than a step or the
    // cells' fill: the picture in that channel's cell.
    std::array<Spot, maxCameras> shownInCell_{};
    // Set while play that found nothing to play moves to the first or last frame: when that is the frame
    // already shown, it is not sent twice (a listing or an export counts every frame it is given).
    bool keepShown_ = false;
    // The last command moved to the recording's first picture past sound stored before it; the play
    // command that follows it plays that sound first.
    bool atFirstPicture_ = false;
    bool leadSound_ = false;
    // The cameras whose damaged group is being passed over, and the key frame each camera last took.
    DamagedGroupScreen badGroups_;
    bool aborted_ = false;
    std::uint32_t trackingMask_ = 0;
    bool notFoundReporting_ = false;
    int precisionWindow_ = 2;
    std::array<std::uint32_t, 3> fastKeyIntervals_{0, 0, 120};
    // Set when the listener gave a frame up; the running command then ends as on a stop request.
    bool frameRefused_ = false;
    // The play mask the play loop last saw.
    std::uint32_t loopMask_ = 0;
};

} // namespace Vorel
