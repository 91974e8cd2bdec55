#pragma once
// One AVI file: a video stream at 30 positions a second, compressed by one of the table's encoders, and
// an optional PCM audio stream, through libavformat's AVI muxer.
//
// (1) Every file has its own encoder, opened without a global header and flushed at close, so each file
//     of a split export decodes alone.
// (2) A picture is written at the position it is given (1/30 s units), as its dts; positions strictly
//     increase within a file, and position 0 is written first, because the muxer fills gaps with empty
//     chunks only after the first packet.
// (3) The muxer needs every stream before its header. The header therefore waits until the audio stream
//     is created, noAudio() says there will be none, or the buffered pictures span 10 s or 64 MB; an
//     audio stream asked for after that is refused as late, never as a failure of the video.
// (4) Any failed write, trailer or close is a failure with its code; a closed file has been fsynced.
// (5) After a failure every further write is refused until the next open. close() then ends the file at
//     the last whole chunk that reached it (RIFF and movi sizes, stream lengths, an idx1 for what is
//     there; chunks are dropped from the end until the index fits in the space that remains), so the
//     part written plays; a file with no picture left is removed.
// (6) With a size limit, a chunk that would take the file (with its index) past the limit is refused
//     before anything of it is written, unless it is the file's first picture; the file stays whole.
// (7) A file is never replaced: open creates it (O_EXCL) or writes into an existing device; callers
//     write under a temporary name and rename it at the end.
//
// One thread at a time (the export's writer thread while it runs).

#include "platform/AviCompressors.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Vorel::codec {

struct AviVideoSettings {
    AviCompressor kind = AviCompressor::Mjpeg;
    int width = 640;
    int height = 480;
    int quality = 8000;         // 100 (1 %) .. 10000 (100 %), onto each encoder's own scale
    int keyFrameInterval = 120; // 1 = every picture a key frame
};

struct AviPcmFormat {
    std::uint16_t channels = 1;
    std::uint32_t samplesPerSec = 8000;
    std::uint16_t bitsPerSample = 16; // 8 (unsigned) or 16 (signed little-endian)
    std::uint16_t blockAlign = 2;
    std::uint32_t avgBytesPerSec = 16000;
};

class AviWriter {
public:
    enum class OpenError { None, NoMemory, CreateFile, Other, VideoStream, Compressor };
    enum class AudioResult { Created, Late, Refused };

    // What close() left: the whole file, the part up to the last whole chunk, or nothing (removed).
    struct Closed {
        enum Kind { None, Complete, Partial, Removed };
        Kind kind = None;
        double seconds = 0; // what the kept file plays: the longer of its streams
        int error = 0;      // the first failure's negative libav code, 0 when none
    };

    static constexpr std::int64_t kDeferPositions = 300;            // 10 s at 30 a second
    static constexpr std::size_t kDeferBytes = 64u * 1024u * 1024u; // buffered before the header
    static constexpr const char* kStreamTitle = "ORB_Video_Stream";

    AviWriter();
    ~AviWriter(); // closes an open file; its result is lost, so owners close first
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Opens the encoder, then creates the file (CreateFile with EEXIST when a regular file or anything
    // but a device has that name) and its video stream. An encoder that refuses leaves no file.
    OpenError open(const std::string& path, const AviVideoSettings& settings);
    bool isOpen() const;
    bool failed() const;
    // The libav (negative) code of the first failure, 0 when none.
    int lastError() const;

    // picture: height rows, last row first, width x 3 bytes each (blue, green, red) padded to 4 bytes.
    // bytes: the compressed bytes this call produced.
    bool writeVideo(const std::uint8_t* picture, std::int64_t position, std::size_t& bytes);

    // Adds the audio stream: Refused for a format the muxer cannot take (block align 0, no rate,
    // not 8 or 16 bits, 1 to 8 channels), Late once the header is written.
    AudioResult createAudio(const AviPcmFormat& format);
    bool hasAudio() const;
    // Whole blocks of PCM; written is what went to the file.
    bool writeAudio(const std::uint8_t* pcm, std::size_t bytes, std::size_t& written);
    std::uint64_t audioBytes() const;

    // The video stream lasts `length` positions: the last picture is shown until then (empty chunks
    // follow it). Nothing to do when the stream is already as long, or before the first picture.
    bool extendVideo(std::int64_t length);

    // The file will get no audio stream: the header need not wait.
    void noAudio();

    // Bytes the file may reach with its index (0: no limit).
    void setSizeLimit(std::uint64_t bytes);
    // The last write was refused by the size limit (nothing of it written; the file is not failed).
    bool limitReached() const;

    // Flushes the encoder, writes the trailer, closes and fsyncs the file. 0, or the first failure's
    // negative code (also one from before). Nothing to do when no file is open.
    int close();
    // Closes and removes the file (a device is only closed).
    void discard();
    // What the last close left.
    const Closed& closed() const;

    // The stride of a picture row.
    static std::size_t rowBytes(int width) {
        return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t(3);
    }

private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace Vorel::codec
