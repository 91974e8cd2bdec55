#pragma once
// A PlayerListener for tests: records every callback with its arguments and thread under a lock, renders a
// compact trace, waits for a predicate with a timeout, answers rollback questions, and can hold frame()
// (a full display queue) until released or until the Player asks its job to stop.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Spot.h"
#include "playback/PlayerListener.h"

namespace Vorel {
class SearchAgent;
}

namespace Vorel::playtest {

struct PlayerCall {
    enum Kind : char {
        Begin = 'B',
        End = 'E',
        State = 'P',
        Progress = 'M',
        FrameOut = 'F',
        Text = 'T',
        Event = 'L',
        NotFound = 'N',
        Scope = 'O',
        Rollback = 'R',
        Status = 'S',
        Error = 'X',
        Mark = '#',  // a note of the test's own, in order with the reports
        Blank = 'K', // the cells' fill found no picture of the camera
    };
    Kind kind = Begin;
    std::thread::id thread;
    int value = 0;  // command, play state, done, precision, scope type, status, error code
    int value2 = 0; // total of a progress report
    // Frames: header fields, whether it was the target and the verdict; text-in and event-log records and
    // not-found reports use spot too.
    uint8_t type = 0;
    uint8_t channel = 0;
    uint32_t keyId = 0;
    uint32_t size = 0;
    uint32_t mask = 0; // text-in camera mask
    bool isTarget = false;
    int verdict = 0;
    Spot spot;
    std::string text; // error name, text-in text, event-log text
    // The first bytes of a delivered frame's data (a check that the data is the frame's own).
    std::vector<uint8_t> head;
};

// "hh:mm:ss.tick", with "gN/" in front when the generation is not 1.
std::string spotText(const Spot& spot);

class RecordingListener : public PlayerListener {
public:
    using Clock = std::chrono::steady_clock;

    RecordingListener() = default;

    void commandBegin(int command) override;
    void commandEnd(int command) override;
    void playState(int command) override;
    void makeFrameProgress(int done, int total) override;
    bool frame(const Frame& frame, bool isTarget, int verdict) override;
    void textIn(const TextInRecord& record) override;
    void eventLog(const EventLogRecord& record) override;
    void notFound(const Spot& spot, int precision) override;
    void outOfScope(int type) override;
    void rollbackPoint(int& channel, Spot& spot) override;
    void playerStatus(std::uint32_t status) override;
    void error(const Exception& error) override;
    void noPicture(int channel) override;

    std::vector<PlayerCall> calls() const;
    std::vector<PlayerCall> calls(PlayerCall::Kind kind) const;
    size_t count(PlayerCall::Kind kind) const;
    void clear();

    // One token per call, separated by spaces, only of the kinds listed (all when empty):
    //   B<cmd> E<cmd> P<state> M<done>/<total> N<precision>@<spot> O<type> R S<status> X<code>:<name>
    //   T<mask>@<spot>:<text> L@<spot>:<text>
    //   frames: F (target) or f (not), channel, k key / i inter / a audio / t text, @spot, then "+" for a
    //   good fingerprint and "x" for a failed one.
    std::string trace(const std::string& kinds = "") const;
    static std::string token(const PlayerCall& call);

    // Waits until pred(calls so far) holds; false on timeout. pred runs under the listener's lock and must
    // not call the listener.
    bool waitFor(const std::function<bool(const std::vector<PlayerCall>&)>& pred,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;
    // Waits until a call of the kind with the value was recorded (any value when value is INT32_MIN).
    bool waitForCall(PlayerCall::Kind kind, int value, std::chrono::milliseconds timeout) const;

    // Answer of rollbackPoint.
    void setRollbackPoint(int channel, const Spot& spot);

    // Appends a note of the test (kind Mark, text) in order with the reports.
    void mark(const std::string& text, int value = 0);

    // Holding frames: while set, frame() waits (without recording the frame first) until release() or,
    // when a job is given, until that job's stop is requested; frame() then gives the frame up (false).
    void holdFrames(const SearchAgent* job = nullptr);
    void release();
    // Whether a frame() call is waiting now, and how many frames were given up.
    bool isHolding() const;
    // Waits until a frame() call is held; false on timeout.
    bool waitUntilHolding(std::chrono::milliseconds timeout) const;
    int framesGivenUp() const;
    // Frames arriving after this many were taken are held (-1: never). Lets a test fill "the queue".
    void holdAfter(int frames, const SearchAgent* job = nullptr);

    // Called (outside the lock) after each recorded call, on the calling thread.
    void setHook(std::function<void(const PlayerCall&)> hook);

private:
    void record(PlayerCall call);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<PlayerCall> calls_;
    std::function<void(const PlayerCall&)> hook_;
    int rollbackChannel_ = -1;
    Spot rollbackSpot_;
    bool hold_ = false;
    bool holding_ = false;
    int holdAfter_ = -1;
    int framesTaken_ = 0;
    int givenUp_ = 0;
    const SearchAgent* job_ = nullptr;
};

} // namespace Vorel::playtest
