#include "platform/AviWriter.h"

#include "platform/AviEncoder.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

struct FormatContextFree {
    void operator()(AVFormatContext* c) const {
        if (c) {
            if (c->pb)
                avio_closep(&c->pb);
            avformat_free_context(c);
        }
    }
};
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextFree>;

std::uint32_t tagOf(const std::string& fourcc) {
    if (fourcc.size() != 4)
        return 0;
    return MKTAG(fourcc[0], fourcc[1], fourcc[2], fourcc[3]);
}

} // namespace

struct AviWriter::State {
    FormatContextPtr format;
    AvCodecContextPtr encoder;
    SwsContextPtr convert;
    AvFramePtr frame;
    AvPacketPtr packet;
    AviVideoSettings settings;
    std::string path;
    AVStream* video = nullptr;
    AVStream* audio = nullptr;
    bool headerWritten = false;
    bool audioDeclined = false;
    bool failed = false;
    int error = 0;
    std::int64_t lastPosition = -1;
    std::int64_t audioSamples = 0;
    std::uint64_t audioBytes = 0;
    std::uint16_t blockAlign = 0;
    // Video packets (in the encoder's 1/30 time base) waiting for the header.
    std::deque<AvPacketPtr> pending;
    std::size_t pendingBytes = 0;

    void fail(int code) {
        if (!failed) {
            failed = true;
            error = code < 0 ? code : AVERROR(EIO);
        }
    }

    bool checkIo() {
        if (format && format->pb && format->pb->error < 0) {
            fail(format->pb->error);
            return false;
        }
        return true;
    }

    bool writePacket(AVPacket* p, AVStream* st, AVRational from) {
        p->stream_index = st->index;
        av_packet_rescale_ts(p, from, st->time_base);
        const int r = av_write_frame(format.get(), p);
        if (r < 0) {
            fail(r);
            return false;
        }
        return checkIo();
    }

    bool writeHeader() {
        if (headerWritten)
            return true;
        AVDictionary* opts = nullptr;
        if (settings.kind == AviCompressor::Raw)
            av_dict_set(&opts, "flipped_raw_rgb", "1", 0);
        const int r = avformat_write_header(format.get(), &opts);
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
        p->dts = p->pts;
        bytes += static_cast<std::size_t>(p->size);
        if (headerWritten)
            return writePacket(p, video, AVRational{1, 30});
        AvPacketPtr copy(av_packet_clone(p));
        if (!copy) {
            fail(AVERROR(ENOMEM));
            return false;
        }
        pendingBytes += static_cast<std::size_t>(p->size);
        const std::int64_t first = pending.empty() ? copy->dts : pending.front()->dts;
        const std::int64_t span = copy->dts - first;
        pending.push_back(std::move(copy));
        if (audioDeclined || span >= kDeferPositions || pendingBytes >= kDeferBytes)
            return writeHeader();
        return true;
    }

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
};

AviWriter::AviWriter() = default;

AviWriter::~AviWriter() {
    close();
}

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

AviWriter::OpenError AviWriter::open(const std::string& path, const AviVideoSettings& settings) {
    close();
    s_ = std::make_unique<State>();
    State& s = *s_;
    s.settings = settings;
    s.path = path;
    auto refuse = [&](OpenError e, int code) {
        s.fail(code);
        s.format.reset();
        s.encoder.reset();
        return e;
    };
    if (path.empty() || settings.width <= 0 || settings.height <= 0 || settings.width > 4096 ||
        settings.height > 4096)
        return refuse(OpenError::Other, AVERROR(EINVAL));
    // Only a regular file is replaced; a folder or a device keeps its name and the create fails or writes
    // into it as the system allows.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(path.c_str());

    AVFormatContext* raw = nullptr;
    int r = avformat_alloc_output_context2(&raw, nullptr, "avi", path.c_str());
    if (r < 0 || !raw)
        return refuse(r == AVERROR(ENOMEM) ? OpenError::NoMemory : OpenError::Other, r);
    s.format.reset(raw);
    r = avio_open(&s.format->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (r < 0)
        return refuse(r == AVERROR(ENOMEM) ? OpenError::NoMemory : OpenError::CreateFile, r);

    s.video = avformat_new_stream(s.format.get(), nullptr);
    if (!s.video)
        return refuse(OpenError::VideoStream, AVERROR(ENOMEM));
    s.video->time_base = AVRational{1, 30};
    s.video->avg_frame_rate = AVRational{30, 1};
    s.video->r_frame_rate = AVRational{30, 1};
    av_dict_set(&s.video->metadata, "title", kStreamTitle, 0);

    s.packet.reset(av_packet_alloc());
    s.frame.reset(av_frame_alloc());
    if (!s.packet || !s.frame)
        return refuse(OpenError::NoMemory, AVERROR(ENOMEM));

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
        int err = 0;
        s.encoder = openAviEncoder(settings, err);
        if (!s.encoder)
            return refuse(err == AVERROR(ENOMEM) ? OpenError::NoMemory : OpenError::Compressor, err);
        r = avcodec_parameters_from_context(par, s.encoder.get());
        if (r < 0)
            return refuse(OpenError::Compressor, r);
        const auto& table = aviCompressorTable();
        par->codec_tag = tagOf(table[static_cast<std::size_t>(settings.kind)].fourcc);
        s.frame->format = s.encoder->pix_fmt;
        s.frame->width = settings.width;
        s.frame->height = settings.height;
        s.frame->color_range = s.encoder->color_range;
        r = av_frame_get_buffer(s.frame.get(), 0);
        if (r < 0)
            return refuse(OpenError::NoMemory, r);
        s.convert.reset(sws_getContext(settings.width, settings.height, AV_PIX_FMT_BGR24, settings.width,
                                       settings.height, s.encoder->pix_fmt, SWS_POINT, nullptr, nullptr,
                                       nullptr));
        if (!s.convert)
            return refuse(OpenError::NoMemory, AVERROR(ENOMEM));
    }
    return OpenError::None;
}

bool AviWriter::writeVideo(const std::uint8_t* picture, std::int64_t position, std::size_t& bytes) {
    bytes = 0;
    if (!isOpen() || s_->failed || !picture)
        return false;
    State& s = *s_;
    if (position < 0 || position <= s.lastPosition || (s.lastPosition < 0 && position != 0)) {
        s.fail(AVERROR(EINVAL));
        return false;
    }
    s.lastPosition = position;
    const int w = s.settings.width, h = s.settings.height;
    const std::size_t stride = rowBytes(w);
    if (s.settings.kind == AviCompressor::Raw) {
        const int size = static_cast<int>(stride * static_cast<std::size_t>(h));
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
    return s.drainEncoder(bytes);
}

AviWriter::AudioResult AviWriter::createAudio(const AviPcmFormat& f) {
    if (!isOpen() || s_->failed)
        return AudioResult::Refused;
    State& s = *s_;
    if (s.audio)
        return AudioResult::Refused;
    if (f.blockAlign == 0 || f.samplesPerSec == 0 || (f.bitsPerSample != 8 && f.bitsPerSample != 16) ||
        f.channels < 1 || f.channels > 8 || f.blockAlign != f.channels * (f.bitsPerSample / 8))
        return AudioResult::Refused;
    if (s.headerWritten)
        return AudioResult::Late;
    AVStream* st = avformat_new_stream(s.format.get(), nullptr);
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
    st->time_base = AVRational{1, static_cast<int>(f.samplesPerSec)};
    s.audio = st;
    s.blockAlign = f.blockAlign;
    return s.writeHeader() ? AudioResult::Created : AudioResult::Refused;
}

bool AviWriter::writeAudio(const std::uint8_t* pcm, std::size_t bytes, std::size_t& written) {
    written = 0;
    if (!isOpen() || s_->failed || !s_->audio || !s_->headerWritten || !pcm)
        return false;
    State& s = *s_;
    const std::size_t samples = bytes / s.blockAlign;
    if (samples == 0)
        return true;
    const std::size_t size = samples * s.blockAlign;
    int r = av_new_packet(s.packet.get(), static_cast<int>(size));
    if (r < 0) {
        s.fail(r);
        return false;
    }
    std::memcpy(s.packet->data, pcm, size);
    s.packet->pts = s.packet->dts = s.audioSamples;
    s.packet->duration = static_cast<std::int64_t>(samples);
    s.packet->flags |= AV_PKT_FLAG_KEY;
    const bool ok = s.writePacket(s.packet.get(), s.audio, s.audio->time_base);
    av_packet_unref(s.packet.get());
    if (!ok)
        return false;
    s.audioSamples += static_cast<std::int64_t>(samples);
    s.audioBytes += size;
    written = size;
    return true;
}

void AviWriter::noAudio() {
    if (!isOpen() || s_->failed)
        return;
    s_->audioDeclined = true;
    s_->writeHeader();
}

int AviWriter::close() {
    if (!isOpen())
        return s_ ? s_->error : 0;
    State& s = *s_;
    if (!s.failed && s.encoder) {
        std::size_t bytes = 0;
        const int r = avcodec_send_frame(s.encoder.get(), nullptr);
        if (r < 0 && r != AVERROR_EOF)
            s.fail(r);
        else
            s.drainEncoder(bytes);
    }
    if (!s.failed)
        s.writeHeader();
    if (s.headerWritten && !s.failed) {
        const int r = av_write_trailer(s.format.get());
        if (r < 0)
            s.fail(r);
        s.checkIo();
    }
    if (s.format->pb) {
        const int r = avio_closep(&s.format->pb);
        if (r < 0)
            s.fail(r);
    }
    s.format.reset();
    s.encoder.reset();
    s.convert.reset();
    s.pending.clear();
    if (!s.failed) {
        const int fd = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0)
            if (errno != EINVAL && errno != EROFS) // a device or pipe that cannot be synced is no failure
                s.fail(AVERROR(errno));
        if (fd >= 0)
            ::close(fd);
    }
    return s.error;
}

} // namespace Vorel::codec
