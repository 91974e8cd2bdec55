/*
 * Converts pictures between planar YUV with chroma halved both ways and packed BGR or YUY2. The
 * four YUV to BGR entry points share one template, which checks its arguments, picks a coefficient
 * table by form, then walks the rows and leaves the pixel layout to a small writer type. YUY2
 * output only rearranges samples, and BGR to YUV uses its own integer weights. The lookup tables
 * are the only shared state; they are constant once built, and no call depends on an earlier one.
 */
#include "media/ColorPrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vorel {

namespace {

// With 16 fraction bits the largest sum of a luma and a chroma term is about 535 * 65536, or 35
// million, well inside a 32-bit int.
constexpr int kShift = 16;

// Per-sample contributions in 16.16 fixed point, rounding folded into the luma table.
struct YuvTables {
    // Holds the rounding half as well, so a sum must contain exactly one luma term; the chroma
    // tables carry none.
    int luma[256];
    int redCr[256];
    // Both green tables are stored already negated, so the converter adds them like the others.
    int greenCb[256];
    int greenCr[256];
    int blueCb[256];
};

YuvTables makeTables(double yScale, double yOffset, double kR, double kGCb, double kGCr, double kB) {
    YuvTables t{};
    const double one = 1 << kShift;
    for (int i = 0; i < 256; ++i) {
        // Chroma is centred on 128, so a sample of 128 contributes nothing to any colour.
        const double c = i - 128;
        // Adding 32768, half of 65536, turns the later truncating shift into rounding. In the
        // studio form, luma 16 gives 32768, which shifts to 0, and luma 235 gives 254.916 + 0.5,
        // which shifts to 255.
        t.luma[i] = static_cast<int>(std::lround(yScale * (i - yOffset) * one)) + (1 << (kShift - 1));
        t.redCr[i] = static_cast<int>(std::lround(kR * c * one));
        t.greenCb[i] = static_cast<int>(std::lround(-kGCb * c * one));
        t.greenCr[i] = static_cast<int>(std::lround(-kGCr * c * one));
        t.blueCb[i] = static_cast<int>(std::lround(kB * c * one));
    }
    return t;
}

// Both tables are built on the first call, whichever form it asks for, and C++ makes that
// initialisation thread-safe. The returned reference stays valid until program exit. A form other
// than studio gets the full-range table.
const YuvTables& tables(YuvForm form) {
    static const YuvTables studio = makeTables(1.164, 16.0, 1.596, 0.392, 0.813, 2.017);
    static const YuvTables full = makeTables(1.0, 0.0, 1.140, 0.394, 0.581, 2.032);
    return form == YuvForm::studio ? studio : full;
}

inline int clamp8(int v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

struct Bgr24 {
    static constexpr int bytes = 3;
    static void put(std::uint8_t* p, int r, int g, int b) {
        p[0] = static_cast<std::uint8_t>(b);
        p[1] = static_cast<std::uint8_t>(g);
        p[2] = static_cast<std::uint8_t>(r);
    }
};
// The fourth byte is written as 0, so a reader that takes it for alpha sees a fully transparent
// pixel.
struct Bgr32 {
    static constexpr int bytes = 4;
    static void put(std::uint8_t* p, int r, int g, int b) {
        p[0] = static_cast<std::uint8_t>(b);
        p[1] = static_cast<std::uint8_t>(g);
        p[2] = static_cast<std::uint8_t>(r);
        p[3] = 0;
    }
};
// Drops the low bits and stores the low byte first on any host. The inputs must already be within
// 0 to 255, or their bits would spill into a neighbouring field. Red 255, green 128, blue 0 gives
// 31 << 11 | 32 << 5 = 0xFC00, stored as 00 FC.
struct Bgr565 {
    static constexpr int bytes = 2;
    static void put(std::uint8_t* p, int r, int g, int b) {
        const unsigned v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
    }
};
// Green keeps five bits here and the top bit stays 0: red 255, green 128, blue 0 gives 0x7E00.
struct Bgr555 {
    static constexpr int bytes = 2;
    static void put(std::uint8_t* p, int r, int g, int b) {
        const unsigned v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
    }
};

// Pointers are tested before sizes and sizes before steps, which decides the code returned when
// several arguments are bad. Steps are in bytes and may exceed the row for padding, but a negative
// step fails, so a bottom-up picture cannot be described that way.
int checkPlanar(const std::uint8_t* y, int yStep, const std::uint8_t* cb, const std::uint8_t* cr, int cStep,
                const std::uint8_t* dst, int dstStep, PrimSize roi, int dstBytesPerPixel) {
    if (!y || !dst || ((roi.width > 1 && roi.height > 1) && (!cb || !cr)))
        return primNullPtrErr;
    if (roi.width < 1 || roi.height < 1)
        return primSizeErr;
    if (yStep < roi.width || dstStep < roi.width * dstBytesPerPixel ||
        (roi.width > 1 && cStep < roi.width / 2))
        return primBadArgErr;
    return primOk;
}

const std::uint8_t kGrey[1] = {128};

// Chroma row for picture row y: the row's own, or the last one for an odd last row; a picture without
// chroma reads one grey sample.
const std::uint8_t* chromaRow(const std::uint8_t* plane, int cStep, int y, int chromaHeight) {
    // In a picture 5 rows high there are 2 chroma rows; row 4 would ask for chroma row 2, and the
    // minimum brings it back to row 1.
    if (chromaHeight == 0)
        return kGrey;
    return plane + static_cast<std::ptrdiff_t>(std::min(y >> 1, chromaHeight - 1)) * cStep;
}

template <typename Out>
int convert(const std::uint8_t* yPlane, int yStep, const std::uint8_t* cbPlane, const std::uint8_t* crPlane,
            int cStep, std::uint8_t* dst, int dstStep, PrimSize roi, YuvForm form) {
    // A failed check returns before any output byte is written.
    if (int st = checkPlanar(yPlane, yStep, cbPlane, crPlane, cStep, dst, dstStep, roi, Out::bytes);
        st != primOk)
        return st;
    const YuvTables& t = tables(form);
    const int cw = roi.width / 2, ch = roi.height / 2;
    const bool grey = cw == 0 || ch == 0;
    const int pairs = roi.width / 2;
    for (int row = 0; row < roi.height; ++row) {
        // The widening keeps row * step from overflowing int on large pictures. The restrict
        // qualifiers promise that source and destination rows do not overlap, so converting in
        // place is not allowed.
        const std::uint8_t* __restrict ys = yPlane + static_cast<std::ptrdiff_t>(row) * yStep;
        const std::uint8_t* __restrict cb = grey ? kGrey : chromaRow(cbPlane, cStep, row, ch);
        const std::uint8_t* __restrict cr = grey ? kGrey : chromaRow(crPlane, cStep, row, ch);
        std::uint8_t* __restrict out = dst + static_cast<std::ptrdiff_t>(row) * dstStep;
        for (int i = 0; i < pairs; ++i) {
            // Two neighbouring pixels share one chroma sample, so its three offsets are computed
            // once and added to both lumas.
            const int rc = t.redCr[cr[i]];
            const int gc = t.greenCb[cb[i]] + t.greenCr[cr[i]];
            const int bc = t.blueCb[cb[i]];
            const int l0 = t.luma[ys[2 * i]], l1 = t.luma[ys[2 * i + 1]];
            // Sums can leave the byte range on either side, hence the clamp after the shift.
            // Studio luma 81, Cb 90, Cr 240: red is 75.66 + 178.75 + 0.5, which shifts to 254;
            // blue is 75.66 - 76.65 + 0.5, which shifts to -1 and is clamped to 0.
            Out::put(out + (2 * i) * Out::bytes, clamp8((l0 + rc) >> kShift), clamp8((l0 + gc) >> kShift),
                     clamp8((l0 + bc) >> kShift));
            Out::put(out + (2 * i + 1) * Out::bytes, clamp8((l1 + rc) >> kShift), clamp8((l1 + gc) >> kShift),
                     clamp8((l1 + bc) >> kShift));
        }
        // An odd last column has no chroma sample of its own and borrows the last one: at width 5,
        // pixel 4 uses chroma index 1, the one for pixels 2 and 3.
        if (roi.width & 1) {
            const int ci = grey ? 0 : cw - 1;
            const int l = t.luma[ys[roi.width - 1]];
            const int rc = t.redCr[cr[ci]];
            const int gc = t.greenCb[cb[ci]] + t.greenCr[cr[ci]];
            const int bc = t.blueCb[cb[ci]];
            Out::put(out + (roi.width - 1) * Out::bytes, clamp8((l + rc) >> kShift),
                     clamp8((l + gc) >> kShift), clamp8((l + bc) >> kShift));
        }
    }
    return primOk;
}

} // namespace

int ColorPrimitives::yuv420ToBgr24(const std::uint8_t* y, int yStep, const std::uint8_t* cb,
                                   const std::uint8_t* cr, int cStep, std::uint8_t* dst, int dstStep,
                                   PrimSize roi, YuvForm form) {
    return convert<Bgr24>(y, yStep, cb, cr, cStep, dst, dstStep, roi, form);
}

int ColorPrimitives::yuv420ToBgr32(const std::uint8_t* y, int yStep, const std::uint8_t* cb,
                                   const std::uint8_t* cr, int cStep, std::uint8_t* dst, int dstStep,
                                   PrimSize roi, YuvForm form) {
    return convert<Bgr32>(y, yStep, cb, cr, cStep, dst, dstStep, roi, form);
}

int ColorPrimitives::yuv420ToBgr565(const std::uint8_t* y, int yStep, const std::uint8_t* cb,
                                    const std::uint8_t* cr, int cStep, std::uint8_t* dst, int dstStep,
                                    PrimSize roi, YuvForm form) {
    return convert<Bgr565>(y, yStep, cb, cr, cStep, dst, dstStep, roi, form);
}

int ColorPrimitives::yuv420ToBgr555(const std::uint8_t* y, int yStep, const std::uint8_t* cb,
                                    const std::uint8_t* cr, int cStep, std::uint8_t* dst, int dstStep,
                                    PrimSize roi, YuvForm form) {
    return convert<Bgr555>(y, yStep, cb, cr, cStep, dst, dstStep, roi, form);
}

// Samples are copied unscaled, so the output keeps the value range of the input and no form is
// needed. Each chroma row is used for two picture rows.
int ColorPrimitives::yuv420ToYuy2(const std::uint8_t* yPlane, int yStep, const std::uint8_t* cbPlane,
                                  const std::uint8_t* crPlane, int cStep, std::uint8_t* dst, int dstStep,
                                  PrimSize roi) {
    if (int st = checkPlanar(yPlane, yStep, cbPlane, crPlane, cStep, dst, dstStep, roi, 2); st != primOk)
        return st;
    const int cw = roi.width / 2, ch = roi.height / 2;
    const bool grey = cw == 0 || ch == 0;
    const int pairs = roi.width / 2;
    for (int row = 0; row < roi.height; ++row) {
        const std::uint8_t* __restrict ys = yPlane + static_cast<std::ptrdiff_t>(row) * yStep;
        const std::uint8_t* __restrict cb = grey ? kGrey : chromaRow(cbPlane, cStep, row, ch);
        const std::uint8_t* __restrict cr = grey ? kGrey : chromaRow(crPlane, cStep, row, ch);
        std::uint8_t* __restrict out = dst + static_cast<std::ptrdiff_t>(row) * dstStep;
        for (int i = 0; i < pairs; ++i) {
            // Four bytes carry two pixels in the order Y0, Cb, Y1, Cr.
            out[4 * i] = ys[2 * i];
            out[4 * i + 1] = cb[i];
            out[4 * i + 2] = ys[2 * i + 1];
            out[4 * i + 3] = cr[i];
        }
    }
    return primOk;
}

// Produces studio-range values, so the studio form is the one that converts them back. The checks
// run in the same order as for the other direction.
int ColorPrimitives::bgr24ToYuv420(const std::uint8_t* src, int srcStep, std::uint8_t* yPlane, int yStep,
                                   std::uint8_t* cbPlane, std::uint8_t* crPlane, int cStep, PrimSize roi) {
    if (!src || !yPlane || ((roi.width > 1 && roi.height > 1) && (!cbPlane || !crPlane)))
        return primNullPtrErr;
    if (roi.width < 1 || roi.height < 1)
        return primSizeErr;
    if (srcStep < roi.width * 3 || yStep < roi.width || (roi.width > 1 && cStep < roi.width / 2))
        return primBadArgErr;
    for (int row = 0; row < roi.height; ++row) {
        const std::uint8_t* __restrict in = src + static_cast<std::ptrdiff_t>(row) * srcStep;
        std::uint8_t* __restrict out = yPlane + static_cast<std::ptrdiff_t>(row) * yStep;
        for (int x = 0; x < roi.width; ++x) {
            const int b = in[3 * x], g = in[3 * x + 1], r = in[3 * x + 2];
            // The weights add up to 220, so the result stays within 16 to 235 and needs no clamp:
            // white gives (56100 + 128) >> 8 = 219, plus 16.
            out[x] = static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
        }
    }
    // Rounding down means an odd last row or column counts towards luma only; a 5 by 5 picture
    // yields 2 by 2 chroma samples.
    const int cw = roi.width / 2, ch = roi.height / 2;
    for (int row = 0; row < ch; ++row) {
        const std::uint8_t* __restrict in0 = src + static_cast<std::ptrdiff_t>(2 * row) * srcStep;
        const std::uint8_t* __restrict in1 = in0 + srcStep;
        std::uint8_t* __restrict cb = cbPlane + static_cast<std::ptrdiff_t>(row) * cStep;
        std::uint8_t* __restrict cr = crPlane + static_cast<std::ptrdiff_t>(row) * cStep;
        for (int i = 0; i < cw; ++i) {
            // Sums the 2 by 2 block without dividing; the shift by 10 below takes out both the
            // factor 4 and the 256 scale of the weights.
            const int b = in0[6 * i] + in0[6 * i + 3] + in1[6 * i] + in1[6 * i + 3];
            const int g = in0[6 * i + 1] + in0[6 * i + 4] + in1[6 * i + 1] + in1[6 * i + 4];
            const int r = in0[6 * i + 2] + in0[6 * i + 5] + in1[6 * i + 2] + in1[6 * i + 5];
            // Each set of chroma weights adds up to 0, so any grey gives exactly 128. A pure blue
            // block has b = 1020, and (114240 + 512) >> 10 = 112 gives Cb 240.
            cb[i] = static_cast<std::uint8_t>(clamp8(((-38 * r - 74 * g + 112 * b + 512) >> 10) + 128));
            cr[i] = static_cast<std::uint8_t>(clamp8(((112 * r - 94 * g - 18 * b + 512) >> 10) + 128));
        }
    }
    return primOk;
}

} // namespace Vorel
