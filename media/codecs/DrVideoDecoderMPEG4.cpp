/*
 * Decodes MPEG-4 part 2 pictures with one libavcodec decoder per channel, started by decode on a
 * key frame and restarted when the picture size or the MPEG-4 switch changes. The setters only
 * store channel state that the next decode acts on, so setFrameType has to come before the decode
 * of the frame it describes. When a request carries no size, the key frame's layer header supplies
 * it and the following frames reuse the remembered one.
 */
#include "media/codecs/DrVideoDecoderMPEG4.h"

#include "media/codecs/AdapterPicture.h"
#include "platform/Mpeg4VolHeader.h"

namespace Vorel::codec {

namespace {

bool mpeg4InterlacedSize(int w, int h) {
    return (w == 704 && (h == 480 || h == 576)) || (w == 720 && (h == 480 || h == 576)) ||
           (w == 672 && (h == 448 || h == 544));
}

} // namespace

DrVideoDecoderMPEG4::DrVideoDecoderMPEG4(int32_t channelCount) : DrVideoDecoder(channelCount), ch_(count_) {
    for (auto& c : ch_)
        c.decoder = std::make_unique<AvVideoDecoder>(AvVideoDecoder::Codec::Mpeg4);
}

DrVideoDecoderMPEG4::~DrVideoDecoderMPEG4() {
    for (auto& c : ch_)
        closeOne(c);
}

void DrVideoDecoderMPEG4::closeOne(Channel& c) {
    c.decoder->close();
}

// Forgets only the probed size and the special-frame flag. The decoder, frame type, switch and
// object type stay, so a stream whose requests carry their size decodes on undisturbed.
bool DrVideoDecoderMPEG4::resetChannel(int32_t channel) {
    for (int32_t i = 0; i < count_; ++i) {
        if (validChannel(channel) && i != channel)
            continue;
        ch_[i].probedWidth = ch_[i].probedHeight = 0;
        ch_[i].specialFrame = false;
    }
    return true;
}

void DrVideoDecoderMPEG4::closeChannel(int32_t channel) {
    for (int32_t i = 0; i < count_; ++i)
        if (!validChannel(channel) || i == channel)
            closeOne(ch_[i]);
    resetChannel(channel);
}

void DrVideoDecoderMPEG4::setSpecialFrame(int32_t channel, bool on) {
    if (validChannel(channel))
        ch_[channel].specialFrame = on;
}

void DrVideoDecoderMPEG4::setMpeg4Switch(int32_t channel, bool on) {
    if (validChannel(channel))
        ch_[channel].mpeg4Switch = on;
}

void DrVideoDecoderMPEG4::setFrameType(int32_t channel, uint8_t type) {
    if (validChannel(channel))
        ch_[channel].frameType = type;
}

void DrVideoDecoderMPEG4::setDeinterlaceMethod(int32_t channel, uint32_t index) {
    if (validChannel(channel))
        ch_[channel].deinterlace.set(index);
}

bool DrVideoDecoderMPEG4::deinterlaced(int32_t channel) const {
    return validChannel(channel) && ch_[channel].deinterlace.applied.load(std::memory_order_relaxed);
}

// Reads the picture size and object type from the key frame's layer header. A new object type restarts
// the channel's decoder; the size just read is kept so that this key frame still decodes.
void DrVideoDecoderMPEG4::probeSize(int32_t channel, const DecodeRequest& request) {
    Mpeg4VolHeader vol;
    // A header that does not parse leaves the size of an earlier key frame in force.
    if (!vol.parse(request.data, static_cast<size_t>(request.length)))
        return;
    Channel& c = ch_[channel];
    if (vol.width > 0 && vol.height > 0 && vol.width < DecodeRequest::kSizeNotGiven &&
        vol.height < DecodeRequest::kSizeNotGiven) {
        c.probedWidth = static_cast<uint16_t>(vol.width);
        c.probedHeight = static_cast<uint16_t>(vol.height);
    }
    // The stored type starts at 0, so the first header with another type passes through here too.
    // closeChannel ends in resetChannel, which zeroes the probed size, hence the two copies.
    if (vol.objectType != c.objectType) {
        c.objectType = vol.objectType;
        const uint16_t w = c.probedWidth, h = c.probedHeight;
        closeChannel(channel);
        c.probedWidth = w;
        c.probedHeight = h;
    }
}

bool DrVideoDecoderMPEG4::decode(DecodeRequest& r) {
    if (!validChannel(r.channel) || !r.data || r.length <= 0 || !r.output)
        return false;
    Channel& c = ch_[r.channel];
    if (r.width == DecodeRequest::kSizeNotGiven && r.height == DecodeRequest::kSizeNotGiven) {
        // Type 0 is a key frame and may bring a new size. Type 4 fails without a given size, and
        // other types use the remembered one, which is 0 x 0 before the first probe and fails
        // below.
        if (c.frameType == 0)
            probeSize(r.channel, r);
        else if (c.frameType == 4)
            return false;
        r.width = c.probedWidth;
        r.height = c.probedHeight;
    }
    if (r.width == 0 || r.height == 0)
        return false;
    const int w = r.width, h = r.height;
    // Checked before the decoder is touched, so a short output buffer does not cost the channel
    // its running decoder.
    if (yv12Size(w, h) > r.outputCapacity)
        return false;

    AvVideoDecoder& dec = *c.decoder;
    // On a mismatch the old decoder is closed even when this frame cannot start a new one. The
    // channel then fails until the next key frame, because other frames need reference pictures a
    // fresh decoder lacks.
    if (!(dec.isInitialised() && dec.width() == w && dec.height() == h && c.decoderSwitch == c.mpeg4Switch)) {
        closeOne(c);
        if (c.frameType != 0) // a decoder starts only on a key frame
            return false;
        if (dec.initialise(w, h, w < 704 ? 1 : 2) != AvVideoDecoder::kOk)
            return false;
        c.decoderSwitch = c.mpeg4Switch;
    }

    const LibraryPictureFinish finish{c.deinterlace, deinterlacer_, &mpeg4InterlacedSize};
    return decodeLibraryPicture(dec, r, false, &finish) == AvVideoDecoder::kOk;
}

} // namespace Vorel::codec
