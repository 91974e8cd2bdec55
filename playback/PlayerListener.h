#pragma once
// The reports of the Player. Calls made by a command come on the worker thread inside the running command;
// Player::init, Player::cleanup and Player::notifyEndOfPlay make theirs (error, playState) on their caller's
// thread. The Player never holds its own lock while it calls a listener, so a listener may call back into
// the Player (command, pause, setChannels, currentCommand, isStopRequested).

#include <cstdint>

namespace Vorel {

class Exception;
class Spot;
struct EventLogRecord;
struct Frame;
struct TextInRecord;

class PlayerListener {
public:
    // Arguments of outOfScope.
    enum ScopeEdge { BEGIN = 0, BEGIN_PLAYED = 1, END_PLAYED = 2, END = 3 };

    virtual ~PlayerListener() = default;

    // A command was taken and starts (also Player::rollbackCode at the start of a rollback).
    virtual void commandBegin(int command) = 0;
    // The command ended, after its last other report (also Player::rollbackCode at the end of a rollback).
    virtual void commandEnd(int command) = 0;
    // A play command found its first frame and plays (its code), or play stopped (0).
    virtual void playState(int command) = 0;
    // Progress of rebuilding an inter frame from its key frame; (total, total) when the rebuild was aborted.
    virtual void makeFrameProgress(int done, int total) = 0;
    // A frame is delivered: isTarget false for frames that only rebuild a later target; verdict 0 no
    // fingerprint, 1 fingerprint good, 2 fingerprint failed. The frame and its data are valid only during
    // the call. A listener that must wait for room polls Player::isStopRequested and returns false when it
    // gives the frame up on a stop; the Player then ends the walk as for the stop. True: the frame was taken.
    virtual bool frame(const Frame& frame, bool isTarget, int verdict) = 0;
    // A text-in record (with its text loaded) that belongs to the played or shown position.
    virtual void textIn(const TextInRecord& record) = 0;
    // An event-log record that belongs to the played or shown position.
    virtual void eventLog(const EventLogRecord& record) = 0;
    // A go-to found nothing.
    virtual void notFound(const Spot& spot, int precision) = 0;
    // Nothing before or after, or play reached the begin or end (ScopeEdge).
    virtual void outOfScope(int type) = 0;
    // A rollback asks which frame is on screen: a negative channel or an invalid spot means none.
    virtual void rollbackPoint(int& channel, Spot& spot) = 0;
    // The status word changed (Player::statusNoChannel, Player::statusBadFrame).
    virtual void playerStatus(std::uint32_t status) = 0;
    // A command, init, cleanup or reload failed.
    virtual void error(const Exception& error) = 0;
    // Filling the cells: the camera has no picture in the recorded stretch before the position.
    virtual void noPicture(int channel) { (void)channel; }
};

} // namespace Vorel
