/*
 * Decodes H.264 packets with one decoder per channel, created up front but started inside decode.
 * Setters store values and, where a running decoder would have to change, raise reinit; the next
 * decode on that channel then drains, closes and restarts it, which needs frame type 0. A picture
 * is deinterlaced while it is copied out, except that stacked fields are first woven in the output
 * buffer and deinterlaced afterwards. The deinterlacer and the weave buffers are shared by all
 * channels, so decodes on one object must not overlap.
 */
#include "media/codecs/DrVideoDecoderH264.h"

#include "media/codecs/AdapterPicture.h"
#include "media/picture/YuvPicture.h"

#include <cstring>

namespace Vorel::codec {

namespace {

// Consulted when the request marks the picture neither interlaced nor progressive: 704x480 then
// counts as interlaced, 704x240 does not.
bool h264InterlacedSize(int w, int h) {
    return (w == 704 && (h == 480 || h == 576)) || (w == 672 && (h == 448 || h == 544));
}

void storeError(const DecodeRequest& r, int32_t code) {
    if (r.errorCode)
        *r.errorCode = code;
}

} // namespace

// ch_ takes its size from count_, which the base class has already raised to at least 1.
DrVideoDecoderH264::DrVideoDecoderH264(int32_t channelCount) : DrVideoDecoder(channelCount), ch_(count_) {
    for (auto& c : ch_)
        c.decoder = std::make_unique<AvVideoDecoder>(AvVideoDecoder::Codec::H264);
}

DrVideoDecoderH264::~DrVideoDecoderH264() {
    for (auto& c : ch_)
        drainAndClose(c);
}

// -1 selects every channel, any other outside index none.
template <class F>
void DrVideoDecoderH264::forChannels(int32_t channel, F f) {
    if (channel == -1) {
        for (auto& c : ch_)
            f(c);
    } else if (validChannel(channel)) {
        f(ch_[channel]);
    }
}

void DrVideoDecoderH264::drainAndClose(Channel& c) {
    if (!c.decoder->isInitialised())
        return;
    c.decoder->drain(); // pictures still held by the decoder are discarded
    c.decoder->close();
}

bool DrVideoDecoderH264::resetChannel(int32_t channel) {
    forChannels(channel, [](Channel& c) {
        c.stackedFields = false;
        c.specialFrame = false;
        c.frameType = 0;
        // The running decoder stays open for now; this flag makes the next decode replace it. The
        // deinterlace choice and singleThread survive a reset.
        c.reinit = true;
        c.decoderOption = true;
        c.threadCount = 0;
    });
    return true;
}

void DrVideoDecoderH264::closeChannel(int32_t channel) {
    forChannels(channel, [this](Channel& c) { drainAndClose(c); });
    resetChannel(channel);
}

void DrVideoDecoderH264::setSpecialFrame(int32_t channel, bool on) {
    if (validChannel(channel))
        ch_[channel].specialFrame = on;
}

void DrVideoDecoderH264::setStackedFields(int32_t channel, bool on) {
    if (validChannel(channel))
        ch_[channel].stackedFields = on;
}

void DrVideoDecoderH264::setFrameType(int32_t channel, uint8_t type) {
    if (validChannel(channel))
        ch_[channel].frameType = type;
}

void DrVideoDecoderH264::setDeinterlaceMethod(int32_t channel, uint32_t index) {
    if (validChannel(channel))
        ch_[channel].deinterlace.set(index);
}

// Naming one channel restarts its decoder only if the count changes, so repeating a call costs
// nothing; -1 restarts every channel regardless.
void DrVideoDecoderH264::setThreadCount(int32_t channel, int32_t count) {
    if (count < 0)
        count = 0;
    if (channel == -1) {
        for (auto& c : ch_) {
            c.threadCount = count;
            c.reinit = true;
        }
    } else if (validChannel(channel) && ch_[channel].threadCount != count) {
        ch_[channel].threadCount = count;
        ch_[channel].reinit = true;
    }
}

void DrVideoDecoderH264::setDecoderOption(int32_t channel, bool on) {
    if (channel == -1) {
        for (auto& c : ch_) {
            c.decoderOption = on;
            c.reinit = true;
        }
    } else if (validChannel(channel) && ch_[channel].decoderOption != on) {
        ch_[channel].decoderOption = on;
        ch_[channel].reinit = true;
    }
}

void DrVideoDecoderH264::setSingleThread(int32_t channel, int32_t value, bool force) {
    if (channel == -1) {
        for (auto& c : ch_) {
            c.singleThread = value;
            c.reinit = true;
        }
    } else if (validChannel(channel)) {
        Channel& c = ch_[channel];
        c.singleThread = value;
        // Compared with the value the decoder was started with, not the last one stored. Going
        // from 0 to 1 and back before a decode still leaves reinit raised.
        if (force || value != c.decoderSingleThread)
            c.reinit = true;
    }
}

int32_t DrVideoDecoderH264::singleThread(int32_t channel) const {
    return validChannel(channel) ? ch_[channel].decoderSingleThread : -1;
}

bool DrVideoDecoderH264::deinterlaced(int32_t channel) const {
    // True even when the method is None: applied records that the picture was judged interlaced,
    // not that a filter ran.
    return validChannel(channel) && ch_[channel].deinterlace.applied.load(std::memory_order_relaxed);
}

// The picture holds the first field in its upper half and the second in its lower half: interleave
// the rows, through 24-bit RGB, back into the same picture.
void DrVideoDecoderH264::weaveStackedFields(uint8_t* picture, int w, int h) {
    const size_t row = 3 * static_cast<size_t>(w);
    const size_t bytes = row * static_cast<size_t>(h);
    if (rgbStacked_.size() < bytes) {
        rgbStacked_.resize(bytes);
        rgbWoven_.resize(bytes);
    }
    // In 4:2:0 one chroma row covers two picture rows, so rows can't be moved singly; in RGB each
    // row carries its own colour.
    if (!Vorel::yuv420ToRgb24(w, picture, h, rgbStacked_.data()))
        return;
    // With h = 480, k = 2 fills row 4 from row 2 and row 5 from row 242.
    for (int k = 0; 2 * k < h; ++k) {
        std::memcpy(rgbWoven_.data() + 2 * k * row, rgbStacked_.data() + k * row, row);
        if (2 * k + 1 < h)
            std::memcpy(rgbWoven_.data() + (2 * k + 1) * row, rgbStacked_.data() + (h / 2 + k) * row, row);
    }
    Vorel::rgb24ToYuv420(w, h, picture, rgbWoven_.data());
}

bool DrVideoDecoderH264::decode(DecodeRequest& r) {
    if (!validChannel(r.channel) || !r.data || r.length <= 0 || !r.output)
        return false;
    Channel& c = ch_[r.channel];
    if (c.frameType == 4)
        return false;
    // The stream carries its size; a size the caller does not know only leaves the decoder without a hint.
    const bool sized = r.width != DecodeRequest::kSizeNotGiven && r.height != DecodeRequest::kSizeNotGiven;
    const int w = sized ? r.width : 0, h = sized ? r.height : 0;
    if (sized && yv12Size(w, h) > r.outputCapacity)
        return false;

    AvVideoDecoder& dec = *c.decoder;
    bool justStarted = false;
    if (!dec.isInitialised() || dec.width() != w || dec.height() != h || c.reinit) {
        c.reinit = false;
        drainAndClose(c);
        // Only type 0 may start a decoder. reinit is already cleared, but the decoder is closed by
        // now, so the next packet enters this branch again.
        if (c.frameType != 0) {
            storeError(r, kNotInitialised);
            return false;
        }
        // singleThread 0 asks for at least two threads, any other value for exactly one: a
        // threadCount of 0 gives 2 or 1, and 4 gives 4 or 1.
        int threads = c.threadCount;
        if (c.singleThread == 0) {
            if (threads < 2)
                threads = 2;
        } else if (threads > 1) {
            threads = 1;
        }
        if (threads < 1)
            threads = 1;
        const int code = dec.initialise(w, h, threads);
        if (code != AvVideoDecoder::kOk) {
            storeError(r, code);
            return false;
        }
        c.decoderSingleThread = c.singleThread;
        justStarted = true;
    }

    // Stacked fields are woven before deinterlacing; otherwise the picture is finished on its way out.
    const LibraryPictureFinish finish{c.deinterlace, deinterlacer_, &h264InterlacedSize};
    // A held-back picture is asked for again only right after a start or with singleThread 1;
    // otherwise it makes this call fail.
    const int code = decodeLibraryPicture(dec, r, justStarted || c.decoderSingleThread == 1,
                                          c.stackedFields ? nullptr : &finish);
    if (code != AvVideoDecoder::kOk) {
        storeError(r, code);
        return false;
    }
    if (c.stackedFields) {
        weaveStackedFields(r.output, r.width, r.height);
        // The request holds the decoded size by now, so the scan rule also works when the caller
        // gave none.
        finishLibraryPicture(c.deinterlace, deinterlacer_, r, h264InterlacedSize(r.width, r.height));
    }
    return true;
}

} // namespace Vorel::codec
