#pragma once
// The export's AVI file (ArkSaverAVI over the platform's AviWriter) behind AviSink, the interface the
// engine writes through, so tests can put a recording or failing writer in its place.

#include "media/audio/AudioFormat.h"
#include "platform/AviWriter.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vorel::savevideo {

class CodecInfoManager;

// The writer's error codes, as the dialog shows them.
struct ArkSaverException {
    enum Code {
        kNoMemory = 0,
        kOpenFailed = 1,
        kCreateFailed = 2, // any other failure, also no compressor chosen
        kVideoStream = 3,
        kCompressor = 4,
        kUnknown = 5, // a file that could not be completed (write, trailer or close)
        kNotOpened = 6,
    };
    int set = 0;
    int code = kNotOpened;
    int avError = 0;  // the libav code behind it (AVERROR(errno) for a system error)
    std::string path; // the file concerned, as the user named it

    void raise(int c, int av = 0) {
        set = 1;
        code = c;
        avError = av;
    }
};

// What closing a file left, under the name the user chose.
struct ClosedFile {
    enum Kind { None, Complete, Partial, Removed };
    Kind kind = None;
    std::string path;
    double seconds = 0; // what the kept file plays
    int error = 0;      // the failure's libav code, 0 when none
    // The file is in place, but its folder's sync after the rename failed with this errno (0: none).
    int folderSyncError = 0;
};

// A failure that means the storage media is full (no space, quota, file size limit).
bool isNoSpace(int avError);
// A failure's cause in words ("no space left", "the folder does not exist", ...).
std::string describeFailure(int avError);

enum class AudioStreamResult { Created, Late, Refused };

class AviSink {
public:
    virtual ~AviSink() = default;
    virtual void reset(const CodecInfoManager* codecs) = 0;
    virtual void setPictureFormat(int width, int height) = 0;
    virtual bool open(const std::string& path, ArkSaverException& error) = 0;
    virtual AudioStreamResult createAudioStream(const common::WaveFormat& format) = 0;
    virtual void noAudio() = 0;
    // picture: bottom-up 24-bit rows padded to 4 bytes.
    virtual bool writeVideo(const std::uint8_t* picture, std::int64_t position, std::size_t& bytes) = 0;
    virtual bool writeAudio(const std::uint8_t* pcm, std::size_t bytes, std::size_t& written) = 0;
    virtual std::uint64_t audioBytes() const = 0;
    // The video stream lasts `length` positions: the last picture is shown until then.
    virtual bool endVideoAt(std::int64_t) { return true; }
    // 0, or the failure's negative code (a failed write before counts too).
    virtual int close() = 0;
    virtual bool isOpen() const = 0;
    // Bytes a file may reach (0: none); a write refused by it returns false with limitReached().
    virtual void setSizeLimit(std::uint64_t) {}
    virtual bool limitReached() const { return false; }
    // Closes without keeping what was written; an existing file of that name stays as it was.
    virtual void discard() { close(); }
    // What the last close or discard left.
    virtual ClosedFile lastClosed() const { return {}; }
};

class ArkSaverAVI final : public AviSink {
public:
    static constexpr int frameRate = 30;

    ~ArkSaverAVI() override { close(); } // a file still open is kept as a close keeps it

    void reset(const CodecInfoManager* codecs) override;
    void setPictureFormat(int width, int height) override;
    bool open(const std::string& path, ArkSaverException& error) override;
    AudioStreamResult createAudioStream(const common::WaveFormat& format) override;
    void noAudio() override;
    bool writeVideo(const std::uint8_t* picture, std::int64_t position, std::size_t& bytes) override;
    bool writeAudio(const std::uint8_t* pcm, std::size_t bytes, std::size_t& written) override;
    std::uint64_t audioBytes() const override;
    bool endVideoAt(std::int64_t length) override;
    int close() override;
    bool isOpen() const override;
    void setSizeLimit(std::uint64_t bytes) override;
    bool limitReached() const override;
    void discard() override;
    ClosedFile lastClosed() const override { return closed_; }

    // The writer's open error as the dialog's code.
    static int codeOf(codec::AviWriter::OpenError e);

private:
    codec::AviWriter writer_;
    // The file goes under a temporary name beside the target and is renamed over it when kept, so an
    // existing file is replaced only by a whole (or properly ended) one. Empty when writing into a device.
    std::string target_, temporary_;
    ClosedFile closed_;
    const CodecInfoManager* codecs_ = nullptr;
    int width_ = 640, height_ = 480;
};

} // namespace Vorel::savevideo
