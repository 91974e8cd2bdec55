/*
 * Decodes each Motion JPEG packet as a complete picture, with one decoder per channel that decode
 * starts on first use and again when the size hint changes. The picture takes the shared adapter
 * path and is deinterlaced on its way to the output. One deinterlacer serves all channels, so
 * decodes on one object must not overlap.
 */
#include "media/codecs/DrVideoDecoderJPEG.h"

#include "media/codecs/AdapterPicture.h"

namespace Vorel::codec {

DrVideoDecoderJPEG::DrVideoDecoderJPEG(int32_t channelCount) : DrVideoDecoder(channelCount), ch_(count_) {
    for (auto& c : ch_)
        c.decoder = std::make_unique<AvVideoDecoder>(AvVideoDecoder::Codec::Mjpeg);
}

DrVideoDecoderJPEG::~DrVideoDecoderJPEG() {
    closeChannel(-1);
}

// No picture depends on an earlier one, so there is no stream state to drop; the deinterlace
// choice stays.
bool DrVideoDecoderJPEG::resetChannel(int32_t) {
    return true;
}

void DrVideoDecoderJPEG::closeChannel(int32_t channel) {
    // An index outside the range, such as the destructor's -1, makes the first test true for each
    // i and closes them all.
    for (int32_t i = 0; i < count_; ++i)
        if (!validChannel(channel) || i == channel)
            ch_[i].decoder->close();
}

void DrVideoDecoderJPEG::setFrameType(int32_t channel, uint8_t type) {
    if (validChannel(channel))
        ch_[channel].frameType = type;
}

void DrVideoDecoderJPEG::setDeinterlaceMethod(int32_t channel, uint32_t index) {
    if (validChannel(channel))
        ch_[channel].deinterlace.set(index);
}

bool DrVideoDecoderJPEG::deinterlaced(int32_t channel) const {
    return validChannel(channel) && ch_[channel].deinterlace.applied.load(std::memory_order_relaxed);
}

namespace {

bool jpegInterlacedSize(int w, int h) {
    return w == 704 && (h == 480 || h == 576);
}

} // namespace

bool DrVideoDecoderJPEG::decode(DecodeRequest& r) {
    if (!validChannel(r.channel) || !r.data || r.length <= 0 || !r.output)
        return false;
    Channel& c = ch_[r.channel];
    // Every JPEG carries its own size; an unknown size only leaves the decoder without a hint.
    const bool sized = r.width != DecodeRequest::kSizeNotGiven && r.height != DecodeRequest::kSizeNotGiven;
    const int w = sized ? r.width : 0, h = sized ? r.height : 0;
    if (sized && yv12Size(w, h) > r.outputCapacity)
        return false;
    AvVideoDecoder& dec = *c.decoder;
    if (!(dec.isInitialised() && dec.width() == w && dec.height() == h) &&
        dec.initialise(w, h, 1) != AvVideoDecoder::kOk)
        return false;

    const LibraryPictureFinish finish{c.deinterlace, deinterlacer_, &jpegInterlacedSize};
    // No second request is made here: a decoder that answers kMoreData makes the call fail.
    return decodeLibraryPicture(dec, r, false, &finish) == AvVideoDecoder::kOk;
}

} // namespace Vorel::codec
