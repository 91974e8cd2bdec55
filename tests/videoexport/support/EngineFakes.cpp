/*
 * Records what the engine writes and reports, and makes chosen calls fail, lag or wait as a script
 * says. An accepted open adds a record to the list, and the calls that follow work on the last
 * record until close or discard ends it. Since open_ is set only after a record was added, a
 * method that has checked it may use the last one. A single lock guards this state, so a test can
 * read it while the writer thread runs. The listener keeps its events under its own lock and wakes
 * a waiting test on an error or a finish.
 */
#include "EngineFakes.h"

#include <algorithm>

#include <cstdio>
#include <thread>

namespace exporttest {

using namespace Vorel::savevideo;

bool FakeSink::open(const std::string& path, ArkSaverException& error) {
    std::lock_guard hold(lock_);
    // Failed attempts count too: failOpenAt = 1 fails the second call and the third succeeds. The
    // default of -1 matches no call.
    if (opens_++ == script_.failOpenAt) {
        error.raise(ArkSaverException::kOpenFailed);
        return false;
    }
    SinkFile file;
    file.path = path;
    files_.push_back(file);
    // Made on disk as a writer makes it, when its folder exists (the engine may delete it).
    if (std::FILE* f = std::fopen(path.c_str(), "wb"))
        std::fclose(f);
    open_ = true;
    // A failure ends with its file, while the write counter runs on across files.
    failed_ = false;
    return true;
}

AudioStreamResult FakeSink::createAudioStream(const Vorel::common::WaveFormat& f) {
    std::lock_guard hold(lock_);
    if (!open_ || f.blockAlign == 0)
        return AudioStreamResult::Refused;
    SinkFile& file = files_.back();
    // Only the last written position counts. With audioLateAfter = 30, a file whose last picture
    // is at 29 still gets its stream, and one at 30 is late.
    if (script_.audioLateAfter >= 0 && !file.positions.empty() &&
        file.positions.back() >= script_.audioLateAfter) {
        file.audioLate = true;
        return AudioStreamResult::Late;
    }
    file.audioStream = true;
    return AudioStreamResult::Created;
}

bool FakeSink::writeVideo(const std::uint8_t* picture, std::int64_t position, std::size_t& bytes) {
    // Delay and hold come before the lock is taken; waiting with it held would block a test that
    // asks for files() or isOpen().
    if (script_.writeDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(script_.writeDelayMs));
    // The chosen write raises holdWrites itself, so the writer stops at a known picture until the
    // test clears the flag.
    if (script_.holdFromWrite >= 0 && started_++ == script_.holdFromWrite)
        holdWrites = true;
    while (holdWrites) {
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard hold(lock_);
    bytes = 0;
    if (!open_ || failed_ || !picture)
        return false;
    limitHit_ = false;
    // A file's first picture is taken whatever its size, otherwise a small limit would yield empty
    // files without end. With 1000 bytes a picture and a limit of 2500, two pictures fit and the
    // third is refused; reaching the limit exactly is allowed.
    if (limit_ != 0 && !files_.back().positions.empty() &&
        files_.back().bytes + script_.pictureBytes > limit_) {
        limitHit_ = true;
        return false;
    }
    // Pictures refused by the limit are not counted here. Once failed_ is set, pictures and sound
    // are refused until the next open.
    if (writes_++ == script_.failWriteAt) {
        failed_ = true;
        return false;
    }
    files_.back().positions.push_back(position);
    bytes = script_.pictureBytes;
    files_.back().bytes += bytes;
    return true;
}

// Needs a stream made by createAudioStream for this file. Unlike pictures, the first block of
// sound gets no exception from the limit.
bool FakeSink::writeAudio(const std::uint8_t* pcm, std::size_t bytes, std::size_t& written) {
    std::lock_guard hold(lock_);
    written = 0;
    if (!open_ || failed_ || !pcm || !files_.back().audioStream)
        return false;
    limitHit_ = false;
    if (limit_ != 0 && files_.back().bytes + bytes > limit_) {
        limitHit_ = true;
        return false;
    }
    files_.back().audioBytes += bytes;
    files_.back().pcm.insert(files_.back().pcm.end(), pcm, pcm + bytes);
    files_.back().bytes += bytes;
    written = bytes;
    return true;
}

std::uint64_t FakeSink::audioBytes() const {
    std::lock_guard hold(lock_);
    return files_.empty() ? 0 : files_.back().audioBytes;
}

bool FakeSink::endVideoAt(std::int64_t length) {
    std::lock_guard hold(lock_);
    // Keeps the furthest end, so a later call with a smaller value cannot shorten the video.
    if (open_)
        files_.back().videoEnd = std::max(files_.back().videoEnd, length);
    return true;
}

// A second close returns 0 and leaves the last result alone. A file without pictures counts as
// removed even if it holds sound or failed.
int FakeSink::close() {
    std::lock_guard hold(lock_);
    if (!open_)
        return 0;
    open_ = false;
    files_.back().closed = true;
    const int r = failed_ || script_.failClose ? script_.closeError : 0;
    const auto& f = files_.back();
    closed_.path = f.path;
    closed_.kind = f.positions.empty() ? ClosedFile::Removed
                   : failed_           ? ClosedFile::Partial
                                       : ClosedFile::Complete;
    // Positions start at 0 and run at 30 a second, so a last position of 59 makes 60 / 30 = 2
    // seconds.
    closed_.seconds = f.positions.empty() ? 0 : static_cast<double>(f.positions.back() + 1) / 30.0;
    closed_.error = r;
    if (closed_.kind == ClosedFile::Removed)
        std::remove(f.path.c_str());
    return r;
}

void FakeSink::setSizeLimit(std::uint64_t bytes) {
    std::lock_guard hold(lock_);
    limit_ = bytes;
}

bool FakeSink::limitReached() const {
    std::lock_guard hold(lock_);
    return limitHit_;
}

void FakeSink::discard() {
    std::lock_guard hold(lock_);
    // With nothing open, the result of the last close has to stay readable.
    if (!open_)
        return;
    open_ = false;
    files_.back().discarded = true;
    // As the writer removes the file it was writing.
    std::remove(files_.back().path.c_str());
    closed_ = ClosedFile{ClosedFile::Removed, files_.back().path, 0, 0};
}

ClosedFile FakeSink::lastClosed() const {
    std::lock_guard hold(lock_);
    return closed_;
}

bool FakeSink::isOpen() const {
    std::lock_guard hold(lock_);
    return open_;
}

std::vector<SinkFile> FakeSink::files() const {
    std::lock_guard hold(lock_);
    return files_;
}

void RecordingListener::progress(std::uint8_t percent) {
    std::lock_guard hold(lock);
    percents.push_back(percent);
}

void RecordingListener::written(std::uint32_t, std::uint32_t s) {
    std::lock_guard hold(lock);
    seconds.push_back(s);
}

// Code, cause and path of one error share the same index in the three lists.
void RecordingListener::error(const ArkSaverException& e) {
    std::lock_guard hold(lock);
    errors.push_back(e.code);
    errorCauses.push_back(e.avError);
    errorPaths.push_back(e.path);
    changed.notify_all();
}

void RecordingListener::finished(int code) {
    std::lock_guard hold(lock);
    finishes.push_back(code);
    changed.notify_all();
}

bool RecordingListener::waitEnd(std::chrono::milliseconds limit) {
    std::unique_lock hold(lock);
    // The condition is tested before waiting, so an end that came earlier is not missed.
    return changed.wait_for(hold, limit, [&] { return !finishes.empty() || !errors.empty(); });
}

} // namespace exporttest
