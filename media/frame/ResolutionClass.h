// The resolution class of a frame: its size normalised to the recorders' standard picture sizes.
#pragma once

#include "media/frame/FrameInfoBase.h"

#include <cstdint>

namespace Vorel::codec {

/// code -1: no class (width and height are then the raw size); otherwise 0 to 11, each odd code the
/// 50-field variant of the even code before it.
struct ResolutionClass {
    int32_t code = -1;
    int32_t width = 0;
    int32_t height = 0;
};

void classifyResolution(ResolutionClass& out, const FrameInfoBase& hints, int width, int height, bool wideD1);

/// Parses the frame with a FrameInfoWatch and classifies its size.
void getResolutionClass(const FrameSample& frame, ResolutionClass& out, bool wideD1);
void getResolutionClass(const Vorel::Frame& frame, ResolutionClass& out, bool wideD1);

/// "CIF", "2CIF", "4CIF", "QCIF", "D1" or "HALF D1"; an empty text for a code without a class.
const char* resolutionName(int32_t code);

} // namespace Vorel::codec
