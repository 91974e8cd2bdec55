#pragma once
// A recording AVI sink with scripted failures and a recording engine listener, for the engine's tests.

#include "videoexport/SaveVideoMain.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace exporttest {

struct SinkFile {
    std::string path;
    std::vector<std::int64_t> positions;
    std::uint64_t audioBytes = 0;
    std::vector<std::uint8_t> pcm; // the sound as written
    bool audioStream = false;
    bool audioLate = false;
    bool closed = false;
    bool discarded = false;
    std::uint64_t bytes = 0;   // pictures and sound
    std::int64_t videoEnd = 0; // the latest end the engine gave the video (endVideoAt)
};

struct SinkScript {
    std::size_t pictureBytes = 1000;
    int failWriteAt = -1;             // the n-th picture write (0-based, over all files) fails
    int failOpenAt = -1;              // the n-th open fails
    bool failClose = false;           // every close reports a failure
    int closeError = -5;              // the code a failed write or close leaves (-5: EIO; -28: ENOSPC)
    int writeDelayMs = 0;             // each picture write takes this long
    int holdFromWrite = -1;           // from the n-th picture write on, writes wait as under holdWrites
    std::int64_t audioLateAfter = -1; // createAudioStream is late once a picture at this position is written
};

class FakeSink : public Vorel::savevideo::AviSink {
public:
    explicit FakeSink(SinkScript script = {}) : script_(script) {}

    void reset(const Vorel::savevideo::CodecInfoManager*) override {}
    void setPictureFormat(int, int) override {}
    bool open(const std::string& path, Vorel::savevideo::ArkSaverException& error) override;
    Vorel::savevideo::AudioStreamResult createAudioStream(const Vorel::common::WaveFormat& f) override;
    void noAudio() override {}
    bool writeVideo(const std::uint8_t* picture, std::int64_t position, std::size_t& bytes) override;
    bool endVideoAt(std::int64_t length) override;
    bool writeAudio(const std::uint8_t* pcm, std::size_t bytes, std::size_t& written) override;
    std::uint64_t audioBytes() const override;
    int close() override;
    bool isOpen() const override;
    void setSizeLimit(std::uint64_t bytes) override;
    bool limitReached() const override;
    void discard() override;
    Vorel::savevideo::ClosedFile lastClosed() const override;

    // A copy, safe while the writer runs.
    std::vector<SinkFile> files() const;

    // While set, a picture write waits (holding is then true): the writer stays inside a second.
    std::atomic<bool> holdWrites{false};
    std::atomic<bool> holding{false};

private:
    mutable std::mutex lock_;
    SinkScript script_;
    std::vector<SinkFile> files_;
    bool open_ = false;
    bool failed_ = false;
    bool limitHit_ = false;
    std::uint64_t limit_ = 0;
    Vorel::savevideo::ClosedFile closed_;
    int writes_ = 0, opens_ = 0;
    std::atomic<int> started_{0}; // picture writes begun
};

class RecordingListener : public Vorel::savevideo::SaveVideoListener {
public:
    void progress(std::uint8_t percent) override;
    void written(std::uint32_t bytes, std::uint32_t seconds) override;
    void error(const Vorel::savevideo::ArkSaverException& e) override;
    void finished(int code) override;

    // Waits until finished or error came (false when neither within the time).
    bool waitEnd(std::chrono::milliseconds limit = std::chrono::milliseconds(20000));

    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<int> percents;
    std::vector<std::uint32_t> seconds;
    std::vector<int> errors;
    std::vector<int> errorCauses; // the libav codes of the errors
    std::vector<std::string> errorPaths;
    std::vector<int> finishes;
};

} // namespace exporttest
