#pragma once
// The encoder behind each compressor of the table, opened for one file: its pixel format, its quality
// scale and its key-frame spacing.

#include "platform/AvHandles.h"
#include "platform/AviWriter.h"

namespace Vorel::codec {

// The pixel format the encoder is fed (an AVPixelFormat value); Raw takes the picture as it is.
int aviEncoderPixelFormat(AviCompressor kind);

// Whether the encoder is set by the quality (Motion JPEG, MPEG-4, H.264); the others ignore it.
bool aviEncoderTakesQuality(AviCompressor kind);

// A new encoder context opened for the settings, or none with err set (a negative libav code;
// AVERROR_ENCODER_NOT_FOUND when libavcodec lacks it). Raw has no encoder and gives none with err 0.
AvCodecContextPtr openAviEncoder(const AviVideoSettings& settings, int& err);

} // namespace Vorel::codec
