/*
 * Writes bottom-up BGR pictures and PCM sound to an AVI file through libavformat, with picture
 * times counted in thirtieths of a second. After open has prepared the encoder, the file and the
 * video stream, pictures pass through writeVideo and emitVideo, into the file or into a queue. The
 * queue exists because the header must list all streams: it is emptied by writeHeader, once sound
 * is added or declined, the queue grows too long, or the file is closed. The first failure is kept
 * in State and stops later writes; close then has endAtLastWholeChunk try to make the cut file
 * playable.
 */
#include "platform/AviWriter.h"

#include "foundation/WriteAll.h"
#include "platform/AviEncoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace Vorel::codec {

namespace {

#if LIBAVFORMAT_VERSION_MAJOR >= 61
using IoWriteBuffer = const std::uint8_t*;
#else
using IoWriteBuffer = std::uint8_t*;
#endif

constexpr int kIoBufferSize = 64 * 1024;
constexpr std::uint32_t kOpenSize = 0xFFFFFFFFu; // a RIFF or LIST size the muxer has not yet set
constexpr std::uint32_t kKeyFlag = 0x10;         // AVIIF_KEYFRAME
// The muxer's chunk index: idx1 for the first RIFF, ix## chunks and RIFF AVIX headers beyond 1 GiB.
constexpr std::uint64_t kIndexPerChunk = 24;
constexpr std::uint64_t kIndexPerRiff = 128;
constexpr std::uint64_t kRiffSpan = 1024ull * 1024 * 1024;
constexpr std::uint64_t kHeaderEstimate = 16384; // the header before the muxer wrote it (about 10 KB)
// What a file's end may add after any chunk the limit let in: up to 29 empty chunks that hold the last
// picture (extendVideo) and a few sound chunks, each with its index entry.
constexpr std::uint64_t kTailChunks = 32;

// Packs the four characters with the first in the lowest byte. A string of another length gives 0,
// which leaves the tag to the muxer.
std::uint32_t tagOf(const std::string& fourcc) {
    if (fourcc.size() != 4)
        return 0;
    return MKTAG(fourcc[0], fourcc[1], fourcc[2], fourcc[3]);
}

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void putLe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Reads exactly n bytes at an offset; pread leaves the descriptor's own position alone. An
// interrupted call is repeated, while an error or the end of the file gives false even if some
// bytes have arrived.
bool readAt(int fd, std::uint64_t at, void* to, std::size_t n) {
    auto* p = static_cast<std::uint8_t*>(to);
    while (n > 0) {
        const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(at));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        at += static_cast<std::uint64_t>(r);
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

bool putField(int fd, std::uint64_t at, std::uint32_t v) {
    std::uint8_t b[4];
    putLe32(b, v);
    return writeAllAt(fd, b, 4, at) == 4;
}

// Stream chunks have ids that start with two decimal digits: "01wb" gives stream 1, while "ix00",
// "JUNK" and "LIST" give -1.
int streamOf(const std::uint8_t* id) {
    if (id[0] < '0' || id[0] > '9' || id[1] < '0' || id[1] > '9')
        return -1;
    return (id[0] - '0') * 10 + (id[1] - '0');
}

struct Chunk {
    std::uint64_t offset; // of its id
    std::uint32_t id;
    std::uint32_t size;
    int stream;
};

// What the repair kept.
struct Repaired {
    // True when at least one non-empty video chunk is left; otherwise close removes the file.
    bool playable = false;
    // Empty gap chunks are counted as well, since each stands for one picture position.
    std::uint64_t videoChunks = 0;
    std::uint64_t audioBytes = 0;
};

// Ends a cut AVI at its last whole chunk: the file as the muxer left it after a failed write (RIFF and
// movi sizes open, no index, a cut last chunk). Chunks are dropped from the end until the idx1 fits in
// the space that remains; then the RIFF and movi sizes, the frame count and each stream's length are
// set. A file whose first RIFF is already closed (the cut came in an AVIX part) keeps that first RIFF.
// videoKeys: the key flag of each non-empty video packet, in write order.
Repaired endAtLastWholeChunk(int fd, const std::vector<bool>& videoKeys, std::uint16_t blockAlign) {
    // Returned unchanged wherever the repair gives up, so a read error or an unexpected layout
    // comes out as not playable.
    Repaired out;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return out;
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    std::uint8_t h[12];
    if (!readAt(fd, 0, h, 12) || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "AVI ", 4) != 0)
        return out;
    const std::uint32_t riffSize = le32(h + 4);
    // A RIFF counts as closed only if its size was filled in and lies within the file. With size
    // 5000 in a file of 6000 bytes it is closed and ends at 5008.
    const bool riffClosed = riffSize != kOpenSize && 8ull + riffSize <= fileSize;
    const std::uint64_t riffEnd = riffClosed ? 8ull + riffSize : fileSize;

    // The header: avih's frame count and each stream's strh, then the movi list.
    std::uint64_t avih = 0, movi = 0, moviEnd = 0;
    std::vector<std::uint64_t> strh; // offset of each strh's data
    std::vector<bool> audioStream;
    std::uint64_t pos = 12;
    // Walks the top-level chunks up to the first movi list. The header list comes before it, so
    // avih and strh are known by the time the walk stops.
    while (pos + 12 <= riffEnd && movi == 0) {
        if (!readAt(fd, pos, h, 12))
            return out;
        const std::uint32_t size = le32(h + 4);
        if (std::memcmp(h, "LIST", 4) == 0 && std::memcmp(h + 8, "movi", 4) == 0) {
            movi = pos;
            // An open size, or one that reaches past the RIFF, means that the list runs to the end
            // of the data at hand.
            moviEnd = size == kOpenSize || pos + 8 + size > riffEnd ? riffEnd : pos + 8 + size;
            break;
        }
        if (std::memcmp(h, "LIST", 4) == 0 && std::memcmp(h + 8, "hdrl", 4) == 0) {
            const std::uint64_t end = std::min<std::uint64_t>(pos + 8 + size, riffEnd);
            std::uint64_t p = pos + 12;
            while (p + 12 <= end) {
                std::uint8_t c[12];
                if (!readAt(fd, p, c, 12))
                    return out;
                const std::uint32_t cs = le32(c + 4);
                if (std::memcmp(c, "avih", 4) == 0)
                    avih = p + 8;
                // Within a strl list the first chunk header is at p + 12 and its data at p + 20.
                // This read overwrites h, so the outer loop has to go on with size, taken earlier.
                // The first four data bytes of strh name the stream type.
                if (std::memcmp(c, "LIST", 4) == 0 && std::memcmp(c + 8, "strl", 4) == 0 &&
                    readAt(fd, p + 12, h, 12) && std::memcmp(h, "strh", 4) == 0) {
                    strh.push_back(p + 20);
                    audioStream.push_back(std::memcmp(h + 8, "auds", 4) == 0);
                }
                // RIFF chunks are padded to an even length, and the size field leaves the pad byte
                // out: a chunk of 31 bytes takes 8 + 31 + 1 = 40.
                p += 8 + cs + (cs & 1);
            }
        }
        // Without a size there is no way to step over this chunk to the next one.
        if (size == kOpenSize)
            return out;
        pos += 8 + size + (size & 1);
    }
    if (movi == 0 || avih == 0 || strh.empty())
        return out;

    // The whole chunks of the movi list.
    std::vector<Chunk> chunks;
    // The first chunk follows "LIST", the list's size and "movi", four bytes each.
    pos = movi + 12;
    while (pos + 8 <= moviEnd) {
        std::uint8_t c[8];
        if (!readAt(fd, pos, c, 8))
            break;
        const std::uint32_t size = le32(c + 4);
        const std::uint64_t end = pos + 8 + size + (size & 1);
        // The data must be there in full, but a missing pad byte does not make the chunk a cut
        // one.
        if (pos + 8 + size > moviEnd)
            break;
        chunks.push_back(Chunk{pos, le32(c), size, streamOf(c)});
        // Where the pad byte was cut off, end lies one past moviEnd; the position is held at the
        // list's end.
        pos = end > moviEnd ? moviEnd : end;
    }
    // Sums up the first n chunks, so the totals can be taken again after chunks are dropped.
    // Stream 0 is the video, as open creates it first.
    auto count = [&](std::size_t n) {
        Repaired r;
        for (std::size_t i = 0; i < n; ++i) {
            if (chunks[i].stream == 0)
                ++r.videoChunks;
            else if (chunks[i].stream > 0 && chunks[i].stream < static_cast<int>(audioStream.size()) &&
                     audioStream[static_cast<std::size_t>(chunks[i].stream)])
                r.audioBytes += chunks[i].size;
        }
        bool picture = false;
        for (std::size_t i = 0; i < n && !picture; ++i)
            picture = chunks[i].stream == 0 && chunks[i].size > 0;
        r.playable = picture;
        return r;
    };
    // Writes the frame count at byte 16 of avih and each stream's length at byte 32 of its strh.
    // Sound is measured in blocks: 8820 bytes with a block of 4 give 2205.
    auto setLengths = [&](const Repaired& r) {
        bool ok = putField(fd, avih + 16, static_cast<std::uint32_t>(r.videoChunks));
        for (std::size_t i = 0; i < strh.size(); ++i) {
            const std::uint64_t length =
                audioStream[i] ? (blockAlign ? r.audioBytes / blockAlign : 0) : (i == 0 ? r.videoChunks : 0);
            // The write stands before "&& ok" so that the remaining fields are still written after
            // one has failed.
            ok = putField(fd, strh[i] + 32, static_cast<std::uint32_t>(length)) && ok;
        }
        return ok;
    };

    if (riffClosed) {
        // The first RIFF has its index; what came after it is cut away.
        const Repaired r = count(chunks.size());
        // The order matters: nothing is cut from a file without a picture, and the lengths are set
        // once the later parts are gone.
        if (!r.playable || ::ftruncate(fd, static_cast<off_t>(riffEnd)) != 0 || !setLengths(r))
            return out;
        return r;
    }

    // The index entries of every whole chunk; video keys as written, empty (gap) chunks never keys.
    std::vector<std::uint8_t> index(8 + 16 * chunks.size());
    std::memcpy(index.data(), "idx1", 4);
    // Moves on only at non-empty video chunks, because videoKeys has no entries for gap chunks;
    // counting those would shift the later flags.
    std::size_t key = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        std::uint8_t* e = index.data() + 8 + 16 * i;
        putLe32(e, chunks[i].id);
        std::uint32_t flags = 0;
        if (chunks[i].stream == 0 && chunks[i].size > 0)
            flags = key < videoKeys.size() ? (videoKeys[key++] ? kKeyFlag : 0) : kKeyFlag;
        else if (chunks[i].stream > 0)
            flags = kKeyFlag;
        putLe32(e + 4, flags);
        // Offsets are relative to the word "movi" at movi + 8, so a chunk directly after it, at
        // movi + 12, gets offset 4.
        putLe32(e + 8, static_cast<std::uint32_t>(chunks[i].offset - (movi + 8)));
        putLe32(e + 12, chunks[i].size);
    }
    std::size_t n = chunks.size();
    // Each pass cuts the file after chunk n and tries to put the index there. Either the index
    // fits, or at least one chunk is given up, so the loop ends.
    while (n > 0) {
        const std::uint64_t end = chunks[n - 1].offset + 8 + chunks[n - 1].size + (chunks[n - 1].size & 1);
        const std::size_t indexBytes = 8 + 16 * n;
        putLe32(index.data() + 4, static_cast<std::uint32_t>(16 * n));
        // Cuts off what follows the chunk, or adds the one zero byte if its padding was lost.
        if (::ftruncate(fd, static_cast<off_t>(end)) != 0)
            return out;
        const std::size_t wrote = writeAllAt(fd, index.data(), indexBytes, end);
        if (wrote == indexBytes) {
            const Repaired r = count(n);
            if (!r.playable)
                return out;
            const std::uint64_t total = end + indexBytes;
            // Both sizes leave out the eight bytes of their own id and size field. The RIFF size
            // takes in the index, the movi size stops before it.
            if (!putField(fd, 4, static_cast<std::uint32_t>(total - 8)) ||
                !putField(fd, movi + 4, static_cast<std::uint32_t>(end - (movi + 8))) || !setLengths(r))
                return out;
            return r;
        }
        // No room: give back chunks from the end until what was missing is free.
        std::uint64_t need = indexBytes - wrote;
        while (n > 0 && need > 0) {
            const std::uint64_t freed = 8 + chunks[n - 1].size + (chunks[n - 1].size & 1);
            need = freed >= need ? 0 : need - freed;
            --n;
        }
    }
    return out;
}

} // namespace

struct AviWriter::State {
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    int fd = -1;
    bool regular = false; // a file of ours (not a device): it is synced, ended after a failure, removed
    AvCodecContextPtr encoder;
    SwsContextPtr convert;
    AvFramePtr frame;
    AvPacketPtr packet;
    AviVideoSettings settings;
    std::string path;
    // Both streams belong to format and are freed with it. After release the pointers serve only
    // as flags, as in hasAudio, and must not be followed.
    AVStream* video = nullptr;
    AVStream* audio = nullptr;
    bool headerWritten = false;
    bool audioDeclined = false;
    bool failed = false;
    bool limitHit = false;
    int error = 0;
    // The last position writeVideo or extendVideo accepted; the next picture must come after it.
    std::int64_t lastPosition = -1;
    std::int64_t audioSamples = 0;
    std::uint64_t audioBytes = 0;
    std::uint16_t blockAlign = 0;
    std::uint32_t sampleRate = 0;
    // 0 means no limit.
    std::uint64_t sizeLimit = 0;
    std::uint64_t chunks = 0; // in the file or held for it, gap fillers included
    // One flag per picture packet, without the empty chunks. An empty vector also means that no
    // picture has been emitted yet.
    std::vector<bool> videoKeys;
    // Video packets (in the encoder's 1/30 time base) waiting for the header.
    std::deque<AvPacketPtr> pending;
    std::size_t pendingBytes = 0;
    Closed closed;

    ~State() { release(); }

    // Frees everything without writing: bytes still in the I/O buffer are dropped. It can be
    // called again, since the pointers and fd are reset.
    void release() {
        if (io) {
            // The buffer is freed through io because libavformat may have replaced the one it was
            // given.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (format) {
            format->pb = nullptr;
            avformat_free_context(format);
            format = nullptr;
        }
        // close takes fd out of the State beforehand when it still needs the file; here it is
        // closed if still owned.
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        encoder.reset();
        convert.reset();
        pending.clear();
    }

    static int writeIo(void* opaque, IoWriteBuffer buf, int size) {
        auto* self = static_cast<State*>(opaque);
        const auto n = static_cast<std::size_t>(size);
        return writeAll(self->fd, buf, n) == n ? size : AVERROR(errno);
    }

    // The muxer uses this to go back and fill in sizes. AVSEEK_SIZE asks for the file size and
    // must not move the position; AVSEEK_FORCE is only a hint, which lseek would not understand.
    static std::int64_t seekIo(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<State*>(opaque);
        if (whence == AVSEEK_SIZE) {
            struct stat st {};
            return ::fstat(self->fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
        }
        const off_t r = ::lseek(self->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
        return r < 0 ? AVERROR(errno) : static_cast<std::int64_t>(r);
    }

    // Keeps the first error, so failures that follow from it do not hide the cause. A code that is
    // not negative becomes EIO, so error is negative whenever failed is set.
    void fail(int code) {
        if (!failed) {
            failed = true;
            error = code < 0 ? code : AVERROR(EIO);
        }
    }

    // Output is buffered, so a write error may show up in io after the muxer call that caused it
    // has returned success.
    bool checkIo() {
        if (io && io->error < 0) {
            fail(io->error);
            return false;
        }
        return true;
    }

    // The file's size with its index once n more bytes of chunks (count chunks) are in it.
    std::uint64_t projected(std::uint64_t bytes, std::uint64_t count) const {
        const std::uint64_t now = headerWritten ? static_cast<std::uint64_t>(avio_tell(io))
                                                : kHeaderEstimate + pendingBytes + 8 * pending.size();
        // Nine bytes per chunk cover its header and a pad byte. At offset 10000 with 2 chunks, a
        // picture of 5000 bytes gives 10000 + 5000 + 9 * 33 = 15297, then 24 * 35 for the index
        // and 128 for the RIFF: 16265.
        const std::uint64_t size = now + bytes + 9 * (count + kTailChunks);
        return size + kIndexPerChunk * (chunks + count + kTailChunks) +
               kIndexPerRiff * (1 + size / kRiffSpan);
    }

    // Whether a chunk of bytes (after gap empty chunks) keeps the file within the limit; the first
    // picture always goes in.
    bool withinLimit(std::uint64_t bytes, std::uint64_t gap) {
        if (sizeLimit == 0 || videoKeys.empty())
            return true;
        if (projected(bytes, gap + 1) <= sizeLimit)
            return true;
        // Reaching the limit is not a failure: the writer stays usable and close can still finish
        // the file.
        limitHit = true;
        return false;
    }

    bool writePacket(AVPacket* p, AVStream* st, AVRational from) {
        p->stream_index = st->index;
        // The muxer may choose its own time base when the header is written, so times are
        // converted here and not when the packet is made.
        av_packet_rescale_ts(p, from, st->time_base);
        // av_write_frame writes in call order without interleaving, and the packet stays with the
        // caller, who must release it.
        const int r = av_write_frame(format, p);
        if (r < 0) {
            fail(r);
            return false;
        }
        return checkIo();
    }

    // Fixes the set of streams and then sends the queued packets in order. Later calls do nothing,
    // so the callers need not check first.
    bool writeHeader() {
        if (headerWritten)
            return true;
        AVDictionary* opts = nullptr;
        if (settings.kind == AviCompressor::Raw)
            av_dict_set(&opts, "flipped_raw_rgb", "1", 0);
        const int r = avformat_write_header(format, &opts);
        av_dict_free(&opts);
        if (r < 0) {
            fail(r);
            return false;
        }
        headerWritten = true;
        while (!pending.empty()) {
            AvPacketPtr p = std::move(pending.front());
            pending.pop_front();
            if (!writePacket(p.get(), video, AVRational{1, 30}))
                return false;
        }
        pendingBytes = 0;
        return true;
    }

    // One packet out of the encoder (or the raw picture): to the file, or held until the header.
    bool emitVideo(AVPacket* p, std::size_t& bytes) {
        // Without B-frames the decoding order is the display order.
        p->dts = p->pts;
        const std::int64_t before = videoKeys.empty() ? -1 : lastEmitted;
        // Counts the gap chunks the muxer will put in: after position 4, a packet at 7 adds 3, two
        // empty ones and itself.
        chunks += static_cast<std::uint64_t>(before < 0 ? 1 : std::max<std::int64_t>(1, p->dts - before));
        lastEmitted = p->dts;
        videoKeys.push_back((p->flags & AV_PKT_FLAG_KEY) != 0);
        // Adds to the caller's total, which has to start at 0.
        bytes += static_cast<std::size_t>(p->size);
        if (headerWritten)
            return writePacket(p, video, AVRational{1, 30});
        // The clone shares the reference-counted data, so the caller can release its packet while
        // the queued one lives on.
        AvPacketPtr copy(av_packet_clone(p));
        if (!copy) {
            fail(AVERROR(ENOMEM));
            return false;
        }
        pendingBytes += static_cast<std::size_t>(p->size);
        const std::int64_t first = pending.empty() ? copy->dts : pending.front()->dts;
        const std::int64_t span = copy->dts - first;
        pending.push_back(std::move(copy));
        // Waiting for sound is bounded by time and by memory. Once the header is out, createAudio
        // answers Late.
        if (audioDeclined || span >= kDeferPositions || pendingBytes >= kDeferBytes)
            return writeHeader();
        return true;
    }
    // The last position given to the muxer or the queue, gap-filling chunks from extendVideo
    // included.
    std::int64_t lastEmitted = -1;

    // Takes packets until the encoder wants more input (EAGAIN) or is fully flushed (EOF); neither
    // is an error.
    bool drainEncoder(std::size_t& bytes) {
        for (;;) {
            const int r = avcodec_receive_packet(encoder.get(), packet.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0) {
                fail(r);
                return false;
            }
            const bool ok = emitVideo(packet.get(), bytes);
            av_packet_unref(packet.get());
            if (!ok)
                return false;
        }
    }

    // The longer track decides: 90 positions make 3 seconds, and 176400 bytes at block 4 and 44100
    // Hz make 1, so the result is 3.
    double seconds(std::uint64_t videoPositions, std::uint64_t pcmBytes) const {
        const double v = static_cast<double>(videoPositions) / 30.0;
        const double a = blockAlign && sampleRate
                             ? static_cast<double>(pcmBytes / blockAlign) / static_cast<double>(sampleRate)
                             : 0.0;
        return std::max(v, a);
    }
};

AviWriter::AviWriter() = default;

// Finishes the file like an explicit close, but the result is lost; discard has to come first if
// the file is not wanted.
AviWriter::~AviWriter() {
    close();
}

// The State outlives the file, so after close the error, the sound size and the closing result can
// still be read.
bool AviWriter::isOpen() const {
    return s_ && s_->format;
}

bool AviWriter::failed() const {
    return s_ && s_->failed;
}

int AviWriter::lastError() const {
    return s_ ? s_->error : 0;
}

bool AviWriter::hasAudio() const {
    return s_ && s_->audio;
}

std::uint64_t AviWriter::audioBytes() const {
    return s_ ? s_->audioBytes : 0;
}

bool AviWriter::limitReached() const {
    return s_ && s_->limitHit;
}

// open makes a new State, so a limit set before it is lost.
void AviWriter::setSizeLimit(std::uint64_t bytes) {
    if (s_)
        s_->sizeLimit = bytes;
}

const AviWriter::Closed& AviWriter::closed() const {
    static const Closed none;
    return s_ ? s_->closed : none;
}

AviWriter::OpenError AviWriter::open(const std::string& path, const AviVideoSettings& settings) {
    close();
    s_ = std::make_unique<State>();
    State& s = *s_;
    s.settings = settings;
    s.path = path;
    // Undoes a partly done open. The file is deleted only if this call created it, and the State
    // stays behind so that lastError can give the reason.
    auto refuse = [&](OpenError e, int code) {
        s.fail(code);
        const bool made = s.regular;
        s.release();
        if (made)
            ::unlink(path.c_str());
        s.regular = false;
        return e;
    };
    if (path.empty() || settings.width <= 0 || settings.height <= 0 || settings.width > 4096 ||
        settings.height > 4096)
        return refuse(OpenError::Other, AVERROR(EINVAL));

    // The encoder first: one that refuses the settings leaves no file behind.
    s.packet.reset(av_packet_alloc());
    s.frame.reset(av_frame_alloc());
    if (!s.packet || !s.frame)
        return refuse(OpenError::NoMemory, AVERROR(ENOMEM));
    if (settings.kind != AviCompressor::Raw) {
        int err = 0;
        s.encoder = openAviEncoder(settings, err);
        if (!s.encoder)
            return refuse(err == AVERROR(ENOMEM) ? OpenError::NoMemory : OpenError::Compressor, err);
    }

    // A new regular file, or an existing device written as it is; nothing else is opened over.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        s.fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    } else {
        // O_EXCL makes an existing file an error instead of overwriting it. Reading is needed as
        // well, since the repair in close reads the chunks back.
        s.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        s.regular = s.fd >= 0;
    }
    if (s.fd < 0) {
        const int e = errno;
        return refuse(e == ENOMEM ? OpenError::NoMemory : OpenError::CreateFile, AVERROR(e));
    }

    int r = avformat_alloc_output_context2(&s.format, nullptr, "avi", path.c_str());
    if (r < 0 || !s.format)
        return refuse(r == AVERROR(ENOMEM) ? OpenError::NoMemory : OpenError::Other,
                      r < 0 ? r : AVERROR(ENOMEM));
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    // The callbacks receive the State's address, which stays fixed because it lives on the heap.
    if (buffer)
        s.io = avio_alloc_context(buffer, kIoBufferSize, 1, &s, nullptr, &State::writeIo, &State::seekIo);
    if (!s.io) {
        av_free(buffer);
        return refuse(OpenError::NoMemory, AVERROR(ENOMEM));
    }
    s.format->pb = s.io;
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;

    // The video must be the first stream: the repair takes stream 0 to be the pictures.
    s.video = avformat_new_stream(s.format, nullptr);
    if (!s.video)
        return refuse(OpenError::VideoStream, AVERROR(ENOMEM));
    s.video->time_base = AVRational{1, 30};
    s.video->avg_frame_rate = AVRational{30, 1};
    s.video->r_frame_rate = AVRational{30, 1};
    av_dict_set(&s.video->metadata, "title", kStreamTitle, 0);

    AVCodecParameters* par = s.video->codecpar;
    if (settings.kind == AviCompressor::Raw) {
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = AV_CODEC_ID_RAWVIDEO;
        par->format = AV_PIX_FMT_BGR24;
        par->width = settings.width;
        par->height = settings.height;
        par->bits_per_coded_sample = 24;
        par->codec_tag = 0;
    } else {
        r = avcodec_parameters_from_context(par, s.encoder.get());
        if (r < 0)
            return refuse(OpenError::Compressor, r);
        const auto& table = aviCompressorTable();
        par->codec_tag = tagOf(table[static_cast<std::size_t>(settings.kind)].fourcc);
        s.frame->format = s.encoder->pix_fmt;
        s.frame->width = settings.width;
        s.frame->height = settings.height;
        s.frame->color_range = s.encoder->color_range;
        // The buffer is laid out from the format and size set just above, so those have to come
        // first.
        r = av_frame_get_buffer(s.frame.get(), 0);
        if (r < 0)
            return refuse(OpenError::NoMemory, r);
        // Source and target have the same size, so only the pixel format changes.
        s.convert.reset(sws_getContext(settings.width, settings.height, AV_PIX_FMT_BGR24, settings.width,
                                       settings.height, s.encoder->pix_fmt, SWS_POINT, nullptr, nullptr,
                                       nullptr));
        if (!s.convert)
            return refuse(OpenError::NoMemory, AVERROR(ENOMEM));
    }
    return OpenError::None;
}

// False means either a failure or a reached limit; failed and limitReached tell which.
bool AviWriter::writeVideo(const std::uint8_t* picture, std::int64_t position, std::size_t& bytes) {
    bytes = 0;
    if (!isOpen() || s_->failed || !picture)
        return false;
    State& s = *s_;
    s.limitHit = false;
    // The first position must be 0 and later ones must increase, though they may skip: 0, 1, 5 is
    // accepted. Anything else fails the writer for good.
    if (position < 0 || position <= s.lastPosition || (s.lastPosition < 0 && position != 0)) {
        s.fail(AVERROR(EINVAL));
        return false;
    }
    const int w = s.settings.width, h = s.settings.height;
    const std::size_t stride = rowBytes(w);
    if (s.settings.kind == AviCompressor::Raw) {
        const std::uint64_t gap =
            s.lastPosition < 0 ? 0 : static_cast<std::uint64_t>(position - s.lastPosition - 1);
        const int size = static_cast<int>(stride * static_cast<std::size_t>(h));
        if (!s.withinLimit(static_cast<std::uint64_t>(size), gap))
            return false;
        // Set only after the limit check, so a raw picture that was turned away leaves the
        // position free.
        s.lastPosition = position;
        int r = av_new_packet(s.packet.get(), size);
        if (r < 0) {
            s.fail(r);
            return false;
        }
        std::memcpy(s.packet->data, picture, static_cast<std::size_t>(size));
        s.packet->pts = position;
        s.packet->duration = 1;
        s.packet->flags |= AV_PKT_FLAG_KEY;
        const bool ok = s.emitVideo(s.packet.get(), bytes);
        av_packet_unref(s.packet.get());
        return ok;
    }
    // The encoder may still hold a reference to the last picture's buffer; in that case the frame
    // gets a new one before it is overwritten.
    int r = av_frame_make_writable(s.frame.get());
    if (r < 0) {
        s.fail(r);
        return false;
    }
    // Bottom-up rows: start at the last row and step backwards.
    const std::uint8_t* src[1] = {picture + stride * static_cast<std::size_t>(h - 1)};
    const int srcStride[1] = {-static_cast<int>(stride)};
    sws_scale(s.convert.get(), src, srcStride, 0, h, s.frame->data, s.frame->linesize);
    s.frame->pts = position;
    r = avcodec_send_frame(s.encoder.get(), s.frame.get());
    if (r < 0) {
        s.fail(r);
        return false;
    }
    // The encoders run without delay (no B-frames, zero latency): the picture's packet is out now, and
    // its size is known before it goes to the file.
    for (;;) {
        r = avcodec_receive_packet(s.encoder.get(), s.packet.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0) {
            s.fail(r);
            return false;
        }
        // Positions skipped since the last packet become empty chunks and count towards the limit:
        // from 4 to 7 there are 2.
        const std::uint64_t gapHere =
            s.lastEmitted < 0
                ? 0
                : static_cast<std::uint64_t>(std::max<std::int64_t>(0, s.packet->pts - s.lastEmitted - 1));
        // The packet is dropped, but the encoder has already taken the picture in.
        if (!s.withinLimit(static_cast<std::uint64_t>(s.packet->size), gapHere)) {
            av_packet_unref(s.packet.get());
            return false;
        }
        const bool ok = s.emitVideo(s.packet.get(), bytes);
        av_packet_unref(s.packet.get());
        if (!ok)
            return false;
    }
    s.lastPosition = position;
    return true;
}

AviWriter::AudioResult AviWriter::createAudio(const AviPcmFormat& f) {
    if (!isOpen() || s_->failed)
        return AudioResult::Refused;
    State& s = *s_;
    if (s.audio)
        return AudioResult::Refused;
    // The block must match the format exactly: 2 channels of 16 bits need 4 bytes. writeAudio
    // divides by it, so 0 is refused too.
    if (f.blockAlign == 0 || f.samplesPerSec == 0 || (f.bitsPerSample != 8 && f.bitsPerSample != 16) ||
        f.channels < 1 || f.channels > 8 || f.blockAlign != f.channels * (f.bitsPerSample / 8))
        return AudioResult::Refused;
    if (s.headerWritten)
        return AudioResult::Late;
    AVStream* st = avformat_new_stream(s.format, nullptr);
    if (!st)
        return AudioResult::Refused;
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = f.bitsPerSample == 8 ? AV_CODEC_ID_PCM_U8 : AV_CODEC_ID_PCM_S16LE;
    par->sample_rate = static_cast<int>(f.samplesPerSec);
    av_channel_layout_default(&par->ch_layout, f.channels);
    par->block_align = f.blockAlign;
    par->bits_per_coded_sample = f.bitsPerSample;
    par->bit_rate = static_cast<std::int64_t>(f.blockAlign) * f.samplesPerSec * 8;
    // One tick is one sample, so writeAudio can use its running sample count as the time stamp.
    st->time_base = AVRational{1, static_cast<int>(f.samplesPerSec)};
    s.audio = st;
    s.blockAlign = f.blockAlign;
    s.sampleRate = f.samplesPerSec;
    // The streams are now complete, so the header goes out at once, followed by the queued
    // pictures.
    return s.writeHeader() ? AudioResult::Created : AudioResult::Refused;
}

bool AviWriter::writeAudio(const std::uint8_t* pcm, std::size_t bytes, std::size_t& written) {
    written = 0;
    if (!isOpen() || s_->failed || !s_->audio || !s_->headerWritten || !pcm)
        return false;
    State& s = *s_;
    s.limitHit = false;
    // Only whole blocks are written: with a block of 4, 1003 bytes give 250 samples and written =
    // 1000. The other 3 bytes are left to the caller.
    const std::size_t samples = bytes / s.blockAlign;
    if (samples == 0)
        return true;
    const std::size_t size = samples * s.blockAlign;
    if (!s.withinLimit(size, 0))
        return false;
    int r = av_new_packet(s.packet.get(), static_cast<int>(size));
    if (r < 0) {
        s.fail(r);
        return false;
    }
    std::memcpy(s.packet->data, pcm, size);
    s.packet->pts = s.packet->dts = s.audioSamples;
    s.packet->duration = static_cast<std::int64_t>(samples);
    s.packet->flags |= AV_PKT_FLAG_KEY;
    ++s.chunks;
    const bool ok = s.writePacket(s.packet.get(), s.audio, s.audio->time_base);
    av_packet_unref(s.packet.get());
    if (!ok)
        return false;
    // The totals move on only after a successful write, so they never include a packet that was
    // refused or failed.
    s.audioSamples += static_cast<std::int64_t>(samples);
    s.audioBytes += size;
    written = size;
    return true;
}

bool AviWriter::extendVideo(std::int64_t length) {
    if (!isOpen() || s_->failed)
        return false;
    State& s = *s_;
    const std::int64_t last = length - 1;
    // With no picture there is nothing to hold, and a video that is already long enough stays as
    // it is.
    if (s.videoKeys.empty() || last <= s.lastEmitted)
        return true;
    // One empty chunk at the last position: the muxer fills the positions before it with empty chunks.
    AvPacketPtr empty(av_packet_alloc());
    if (!empty) {
        s.fail(AVERROR(ENOMEM));
        return false;
    }
    empty->pts = empty->dts = last;
    empty->duration = 1;
    // Extending from last position 9 to length 15 puts the chunk at 14 and adds 5. videoKeys gets
    // no entry, as these chunks are empty.
    s.chunks += static_cast<std::uint64_t>(last - s.lastEmitted);
    s.lastEmitted = last;
    s.lastPosition = std::max(s.lastPosition, last);
    if (s.headerWritten)
        return s.writePacket(empty.get(), s.video, AVRational{1, 30});
    s.pending.push_back(std::move(empty));
    return true;
}

void AviWriter::noAudio() {
    if (!isOpen() || s_->failed)
        return;
    // There is nothing left to wait for, so the header is written now and later packets go
    // directly to the file.
    s_->audioDeclined = true;
    s_->writeHeader();
}

int AviWriter::close() {
    if (!isOpen())
        return s_ ? s_->error : 0;
    State& s = *s_;
    // drainEncoder does not check the size limit, so after a limit stop the encoder is not
    // flushed.
    if (!s.failed && s.encoder && !s.limitHit) {
        std::size_t bytes = 0;
        // A null frame tells the encoder that no more pictures will come.
        const int r = avcodec_send_frame(s.encoder.get(), nullptr);
        if (r < 0 && r != AVERROR_EOF)
            s.fail(r);
        else
            s.drainEncoder(bytes);
    }
    // A short file may get here with its packets still queued, as neither sound nor a full queue
    // has triggered the header.
    if (!s.failed)
        s.writeHeader();
    if (s.headerWritten && !s.failed) {
        const int r = av_write_trailer(s.format);
        if (r < 0)
            s.fail(r);
    }
    if (!s.failed) {
        // The last buffered bytes are written here, so a full disk may show up only now and still
        // lead to the repair.
        avio_flush(s.io);
        s.checkIo();
    }
    // The descriptor is taken out so that release frees the muxer but leaves the file open for the
    // repair and fsync.
    const int fd = s.fd;
    s.fd = -1;
    s.release();
    Closed& c = s.closed;
    c = Closed{};
    if (fd < 0)
        return s.error;
    if (!s.regular) {
        ::close(fd);
        // A device cannot be cut back or deleted; Removed only reports that the output is not
        // complete.
        c.kind = s.failed ? Closed::Removed : Closed::Complete;
        c.error = s.error;
        return s.error;
    }
    // A file without a picture is nothing to keep.
    c.kind = s.videoKeys.empty() ? Closed::Removed : Closed::Complete;
    // Positions start at 0, so the last one plus 1 is the length.
    c.seconds =
        s.videoKeys.empty() ? 0 : s.seconds(static_cast<std::uint64_t>(s.lastEmitted + 1), s.audioBytes);
    if (s.failed) {
        // Even if the repair succeeds, the error stays set: the caller gets Partial together with
        // the cause.
        const Repaired r = endAtLastWholeChunk(fd, s.videoKeys, s.blockAlign);
        c.kind = r.playable ? Closed::Partial : Closed::Removed;
        c.seconds = r.playable ? s.seconds(r.videoChunks, r.audioBytes) : 0;
    }
    if (c.kind != Closed::Removed && ::fsync(fd) != 0) {
        // What the disk holds is unknown: the file is not kept.
        s.fail(AVERROR(errno));
        c.kind = Closed::Removed;
        c.seconds = 0;
    }
    ::close(fd);
    if (c.kind == Closed::Removed)
        ::unlink(s.path.c_str());
    c.error = s.error;
    return s.error;
}

void AviWriter::discard() {
    if (!isOpen())
        return;
    State& s = *s_;
    const bool ours = s.regular;
    // Marks the State as failed, but an earlier error is kept. No trailer is written, since the
    // file is to be deleted.
    s.fail(AVERROR_EXIT);
    s.release();
    if (ours)
        ::unlink(s.path.c_str());
    s.closed = Closed{Closed::Removed, 0, s.error};
}

} // namespace Vorel::codec
