/*
 * Turns each Player callback into a PlayerCall, appends it to one list under a mutex, then wakes
 * waiters and runs the hook. Tests read the list back as copies, counts or a one-line trace built
 * from token(). frame() is also a gate: once holdFrames or holdAfter has armed it, it blocks until
 * release() or until the given job is asked to stop, and then refuses the frame. Waiting calls
 * share the mutex and condition variable with the recording side, so a test can follow a Player on
 * another thread.
 */
#include "support/RecordingListener.h"

#include <cstdio>

#include "foundation/Exception.h"
#include "foundation/SearchAgent.h"
#include "storage/records/EventLogRecord.h"
#include "storage/records/Frame.h"
#include "storage/records/TextInRecord.h"

namespace Vorel::playtest {

// Generation 1 is left out to keep traces short: tick 3 at 10:00:05 gives "10:00:05.3", and in
// generation 2 "g2/10:00:05.3".
std::string spotText(const Spot& spot) {
    if (!spot.isValid())
        return "invalid";
    char buf[64];
    const PackedTime& t = spot.time;
    if (spot.generation != 1)
        std::snprintf(buf, sizeof buf, "g%u/%02d:%02d:%02d.%u", spot.generation, t.hour(), t.minute(),
                      t.second(), spot.tick);
    else
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%u", t.hour(), t.minute(), t.second(), spot.tick);
    return buf;
}

namespace {
PlayerCall make(PlayerCall::Kind kind, int value, int value2 = 0) {
    PlayerCall c;
    c.kind = kind;
    c.value = value;
    c.value2 = value2;
    return c;
}
} // namespace

// The hook is copied under the lock and run after it is dropped, so it may call back into the
// listener without deadlock. A hook that calls mark() is itself called again for that mark, so it
// must tell marks apart or it will not end.
void RecordingListener::record(PlayerCall call) {
    call.thread = std::this_thread::get_id();
    std::function<void(const PlayerCall&)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
        hook = hook_;
    }
    changed_.notify_all();
    if (hook)
        hook(call);
}

void RecordingListener::commandBegin(int command) {
    record(make(PlayerCall::Begin, command));
}

void RecordingListener::commandEnd(int command) {
    record(make(PlayerCall::End, command));
}

void RecordingListener::playState(int command) {
    record(make(PlayerCall::State, command));
}

void RecordingListener::makeFrameProgress(int done, int total) {
    record(make(PlayerCall::Progress, done, total));
}

bool RecordingListener::frame(const Frame& frame, bool isTarget, int verdict) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // With holdAfter 2, two frames pass and the third is held. The count runs from the last
        // clear(), not from the call to holdAfter.
        if (holdAfter_ >= 0 && framesTaken_ >= holdAfter_)
            hold_ = true;
        if (hold_) {
            // Announced before the wait so that waitUntilHolding returns while the frame is still
            // held.
            holding_ = true;
            changed_.notify_all();
            // Polls as the display side's queue does, so that a stop is seen within one retry.
            while (hold_ && !(job_ != nullptr && job_->isStopRequested()))
                changed_.wait_for(lock, std::chrono::milliseconds(10));
            holding_ = false;
            // A hold still set here means the wait ended through a stop request. The refused frame
            // is counted as given up, but neither as taken nor in the list.
            if (hold_) {
                ++givenUp_;
                changed_.notify_all();
                return false;
            }
        }
        ++framesTaken_;
    }
    PlayerCall c = make(PlayerCall::FrameOut, 0);
    c.type = frame.type;
    c.channel = frame.channel;
    c.keyId = frame.keyId;
    c.size = frame.size;
    c.isTarget = isTarget;
    c.verdict = verdict;
    c.spot = frame.time;
    // Copies at most 16 bytes, since the recorded call must not depend on the frame's buffer; a
    // null buffer leaves the head empty.
    if (frame.data != nullptr)
        c.head.assign(frame.data, frame.data + std::min<uint32_t>(frame.size, 16));
    record(std::move(c));
    return true;
}

void RecordingListener::textIn(const TextInRecord& record) {
    PlayerCall c = make(PlayerCall::Text, 0);
    c.spot = record.time;
    c.mask = record.channelMask;
    if (record.text != nullptr)
        c.text.assign(reinterpret_cast<const char*>(record.text), record.length);
    // The parameter hides the method of the same name, hence the this.
    this->record(std::move(c));
}

void RecordingListener::eventLog(const EventLogRecord& record) {
    PlayerCall c = make(PlayerCall::Event, 0);
    c.spot = record.time;
    c.text = record.text;
    this->record(std::move(c));
}

void RecordingListener::notFound(const Spot& spot, int precision) {
    PlayerCall c = make(PlayerCall::NotFound, precision);
    c.spot = spot;
    record(std::move(c));
}

void RecordingListener::outOfScope(int type) {
    record(make(PlayerCall::Scope, type));
}

// Answers the Player with the values from setRollbackPoint. The lock must end before record(),
// which takes the same mutex.
void RecordingListener::rollbackPoint(int& channel, Spot& spot) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        channel = rollbackChannel_;
        spot = rollbackSpot_;
    }
    PlayerCall c = make(PlayerCall::Rollback, channel);
    c.spot = spot;
    record(std::move(c));
}

void RecordingListener::playerStatus(std::uint32_t status) {
    record(make(PlayerCall::Status, int(status)));
}

void RecordingListener::error(const Exception& error) {
    PlayerCall c = make(PlayerCall::Error, error.code());
    // A null name becomes empty text, as a std::string must not be assigned a null pointer.
    c.text = error.name() != nullptr ? error.name() : "";
    record(std::move(c));
}

void RecordingListener::noPicture(int channel) {
    record(make(PlayerCall::Blank, channel));
}

// Returns a copy, so the caller can walk it while further calls are being recorded.
std::vector<PlayerCall> RecordingListener::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<PlayerCall> RecordingListener::calls(PlayerCall::Kind kind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<PlayerCall> out;
    for (const PlayerCall& c : calls_)
        if (c.kind == kind)
            out.push_back(c);
    return out;
}

size_t RecordingListener::count(PlayerCall::Kind kind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const PlayerCall& c : calls_)
        n += c.kind == kind;
    return n;
}

// Also restarts the frame count that holdAfter measures against; hook, hold, rollback point and
// the given-up count stay as they are.
void RecordingListener::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
    framesTaken_ = 0;
}

// A kind's enum value is its letter in the trace, except that frames start with F for the target
// and f otherwise. A target key frame of channel 3 at 10:00:05, tick 2, generation 1, with verdict
// 1 reads "F3k@10:00:05.2+"; verdict 0 adds no mark.
std::string RecordingListener::token(const PlayerCall& c) {
    const std::string kind(1, char(c.kind));
    switch (c.kind) {
    case PlayerCall::Progress:
        return kind + std::to_string(c.value) + "/" + std::to_string(c.value2);
    case PlayerCall::FrameOut: {
        static const char types[] = "kiat?";
        std::string s = c.isTarget ? "F" : "f";
        s += std::to_string(c.channel);
        s += types[std::min<int>(c.type, 4)];
        s += "@" + spotText(c.spot);
        if (c.verdict == 1)
            s += "+";
        else if (c.verdict == 2)
            s += "x";
        else if (c.verdict != 0)
            s += "?" + std::to_string(c.verdict);
        return s;
    }
    case PlayerCall::Text: {
        char m[16];
        std::snprintf(m, sizeof m, "%x", c.mask);
        return kind + m + "@" + spotText(c.spot) + ":" + c.text;
    }
    case PlayerCall::Event:
        return kind + "@" + spotText(c.spot) + ":" + c.text;
    case PlayerCall::NotFound:
        return kind + std::to_string(c.value) + "@" + spotText(c.spot);
    // The channel and spot handed out are kept in the call but left out of the trace.
    case PlayerCall::Rollback:
        return kind;
    case PlayerCall::Error:
        return kind + std::to_string(c.value) + ":" + c.text;
    case PlayerCall::Mark:
        return kind + c.text;
    default:
        return kind + std::to_string(c.value);
    }
}

std::string RecordingListener::trace(const std::string& kinds) const {
    std::string out;
    for (const PlayerCall& c : calls()) {
        // Filters by the call's kind, not by the token's first letter, so F and f frames are
        // chosen together; empty kinds lets everything through.
        if (!kinds.empty() && kinds.find(char(c.kind)) == std::string::npos)
            continue;
        if (!out.empty())
            out += ' ';
        out += token(c);
    }
    return out;
}

// pred runs with the mutex held, so it must use the list it is given and not call the listener. It
// is tested before any waiting and once more at the deadline, so the result is its last answer.
bool RecordingListener::waitFor(const std::function<bool(const std::vector<PlayerCall>&)>& pred,
                                std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_until(lock, Clock::now() + timeout, [&] { return pred(calls_); });
}

// INT32_MIN matches any value. The whole list is searched, so a call recorded before the wait
// began also counts; clear() first to wait for a new one.
bool RecordingListener::waitForCall(PlayerCall::Kind kind, int value,
                                    std::chrono::milliseconds timeout) const {
    return waitFor(
        [&](const std::vector<PlayerCall>& calls) {
            for (const PlayerCall& c : calls)
                if (c.kind == kind && (value == INT32_MIN || c.value == value))
                    return true;
            return false;
        },
        timeout);
}

void RecordingListener::mark(const std::string& text, int value) {
    PlayerCall c = make(PlayerCall::Mark, value);
    c.text = text;
    record(std::move(c));
}

void RecordingListener::setRollbackPoint(int channel, const Spot& spot) {
    std::lock_guard<std::mutex> lock(mutex_);
    rollbackChannel_ = channel;
    rollbackSpot_ = spot;
}

// The job is kept as a bare pointer and asked for its stop flag while a frame is held, so it must
// live until then; with null only release() ends the hold.
void RecordingListener::holdFrames(const SearchAgent* job) {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = true;
    job_ = job;
}

void RecordingListener::holdAfter(int frames, const SearchAgent* job) {
    std::lock_guard<std::mutex> lock(mutex_);
    holdAfter_ = frames;
    job_ = job;
}

void RecordingListener::release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hold_ = false;
        // Without this reset the next frame would find the count already reached and be held
        // again.
        holdAfter_ = -1;
    }
    changed_.notify_all();
}

bool RecordingListener::isHolding() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return holding_;
}

bool RecordingListener::waitUntilHolding(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_until(lock, Clock::now() + timeout, [&] { return holding_; });
}

// Counts over the listener's whole life, as clear() does not reset it.
int RecordingListener::framesGivenUp() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return givenUp_;
}

// A report under way on another thread may already have copied the old hook and can still run it
// after this returns.
void RecordingListener::setHook(std::function<void(const PlayerCall&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
}

} // namespace Vorel::playtest
