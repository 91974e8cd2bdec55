/*
 * Snaps a picture size to a standard one and gives the pair a code. The frame overloads parse the
 * hints first and hand them to classifyResolution with the size from the frame's extension;
 * resolutionName turns a code into text, the same for both field variants.
 */
#include "media/frame/ResolutionClass.h"

namespace Vorel::codec {

namespace {
bool isFiftyFieldHeight(int h) {
    return h == 144 || h == 256 || h == 272 || h == 288 || h == 544 || h == 576;
}
} // namespace

void classifyResolution(ResolutionClass& out, const FrameInfoBase& hints, int width, int height,
                        bool wideD1) {
    // Set first, so the early return below leaves the raw size without a class.
    out = ResolutionClass{-1, width, height};
    if (hints.standardStream || hints.rawResolution || width < 176 || width > 720 || width == 320 ||
        width == 640)
        return;

    int w;
    // Widths below 640 round down, so 400 becomes 352; 641 to 703 go up to 704.
    if (width < 352)
        w = 176;
    else if (width < 640)
        w = 352;
    else
        w = (wideD1 && height > 288) ? 720 : 704;

    const bool fifty = isFiftyFieldHeight(height);
    int h;
    // Heights 256 and 272 become 288, and 544 becomes 576. On the other branch 200 becomes 240,
    // while anything above 480 stays as it is.
    if (fifty)
        h = height <= 144 ? 144 : height <= 288 ? 288 : 576;
    else
        h = height <= 140 ? 140 : height <= 240 ? 240 : height <= 480 ? 480 : height;

    int code = -1;
    if (w == 176 && h <= 144)
        code = 6;
    else if (w == 352 && h <= 288)
        code = 0;
    else if (w == 704 && h <= 288)
        code = 2;
    else if (w == 704 && h <= 576)
        code = 4;
    else if (w == 720 && h <= 288)
        code = 10;
    else if (w == 720 && h <= 576)
        code = 8;
    // 704 x 576 gets 4 and then 5 here; 704 x 480 stays 4.
    if (code >= 0 && fifty)
        ++code;
    out = ResolutionClass{code, w, h};
}

void getResolutionClass(const FrameSample& frame, ResolutionClass& out, bool wideD1) {
    FrameInfoWatch hints;
    hints.parse(frame);
    classifyResolution(out, hints, frame.width, frame.height, wideD1);
}

void getResolutionClass(const Vorel::Frame& frame, ResolutionClass& out, bool wideD1) {
    getResolutionClass(FrameSample::of(frame), out, wideD1);
}

const char* resolutionName(int32_t code) {
    switch (code) {
    case 0:
    case 1:
        return "CIF";
    case 2:
    case 3:
        return "2CIF";
    case 4:
    case 5:
        return "4CIF";
    case 6:
    case 7:
        return "QCIF";
    case 8:
    case 9:
        return "D1";
    case 10:
    case 11:
        return "HALF D1";
    default:
        return "";
    }
}

} // namespace Vorel::codec
