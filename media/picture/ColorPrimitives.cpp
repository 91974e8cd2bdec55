/*
 * Converts planar 4:2:0 pictures to packed RGB or YUY2, and 24-bit BGR back to planar. The RGB
 * conversions all meet in one template, convert, which checks the arguments, scales the
 * coefficients to 16.16 fixed point and walks the rows. Each row goes either to the loop prepared
 * by the ColorRowKit or, when the kit has none, to convertRow. The output types Bgr24 to Bgr555
 * supply the pixel size and the packing, so the arithmetic is written once. Working buffers are
 * local to a call; the failures reported are null pointers, empty sizes and steps too short for a
 * row.
 */
#include "media/picture/ColorPrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "media/base/VectorClones.h"
#include "media/picture/ColorRowKit.h"

namespace Vorel {

namespace {

// Fractional bits of the coefficients. The kit's loops expect the same scale, so the two must
// change together.
constexpr int kShift = 16;

inline int clamp8(int v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Each output type carries its format tag for the kit, its bytes per pixel and a put that stores
// one pixel. The components passed to put must already lie in 0..255, since it only narrows them.
struct Bgr24 {
    static constexpr PackedFormat format = PackedFormat::bgr24;
    static constexpr int bytes = 3;
    static void put(std::uint8_t* p, int r, int g, int b) {
        p[0] = static_cast<std::uint8_t>(b);
        p[1] = static_cast<std::uint8_t>(g);
        p[2] = static_cast<std::uint8_t>(r);
    }
};
struct Bgr32 {
    static constexpr PackedFormat format = PackedFormat::bgr32;
    static constexpr int bytes = 4;
    static void put(std::uint8_t* p, int r, int g, int b) {
        p[0] = static_cast<std::uint8_t>(b);
        p[1] = static_cast<std::uint8_t>(g);
        p[2] = static_cast<std::uint8_t>(r);
        p[3] = 0;
    }
};
struct Bgr565 {
    static constexpr PackedFormat format = PackedFormat::bgr565;
    static constexpr int bytes = 2;
    static void put(std::uint8_t* p, int r, int g, int b) {
        // Low bits are dropped, not rounded. Red 255, green 128, blue 0 gives 31 << 11 | 32 << 5 =
        // 0xFC00, stored as 00 FC.
        const unsigned v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
    }
};
struct Bgr555 {
    static constexpr PackedFormat format = PackedFormat::bgr555;
    static constexpr int bytes = 2;
    static void put(std::uint8_t* p, int r, int g, int b) {
        // Green loses three bits here instead of two, and the top bit stays 0: red 255, green 128,
        // blue 0 gives 0x7E00.
        const unsigned v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
    }
};

int checkPlanar(const std::uint8_t* y, int yStep, const std::uint8_t* cb, const std::uint8_t* cr, int cStep,
                const std::uint8_t* dst, int dstStep, PrimSize roi, int dstBytesPerPixel) {
    // Chroma pointers may be null only when the picture has no chroma, that is when width or
    // height is 1.
    if (!y || !dst || ((roi.width > 1 && roi.height > 1) && (!cb || !cr)))
        return primNullPtrErr;
    if (roi.width < 1 || roi.height < 1)
        return primSizeErr;
    // Steps are in bytes and must cover a full row, which also rules out negative steps. A width
    // of 1 leaves cStep unchecked because no chroma is read.
    if (yStep < roi.width || dstStep < roi.width * dstBytesPerPixel ||
        (roi.width > 1 && cStep < roi.width / 2))
        return primBadArgErr;
    return primOk;
}

// Chroma row for picture row y: the row's own, or the last one for an odd last row.
const std::uint8_t* chromaRow(const std::uint8_t* plane, int cStep, int y, int chromaHeight) {
    // With height 5 there are two chroma rows: picture rows 0 and 1 read row 0, rows 2 and 3 read
    // row 1, and row 4 would ask for row 2 but is held at row 1. chromaHeight must be at least 1,
    // so grey pictures do not come here.
    return plane + static_cast<std::ptrdiff_t>(std::min(y >> 1, chromaHeight - 1)) * cStep;
}

// A picture without chroma (width or height 1) reads one row of grey samples, as many as a row's pixel
// pairs take, plus the odd last pixel's.
std::vector<std::uint8_t> greyRow(int pairs) {
    // The value 128 becomes 0 once the chroma offset is subtracted, so the colour terms vanish.
    return std::vector<std::uint8_t>(static_cast<std::size_t>(pairs) + 1, 128);
}

YuvCoefficients coefficients(YuvForm form) {
    // Rounds to the nearest 1/65536: 1.164 becomes 76284. The full form's 1.0 becomes exactly
    // 65536, the value the kit tests for to pick its loop without luma scaling.
    auto fx = [](double v) { return static_cast<int>(std::lround(v * (1 << kShift))); };
    if (form == YuvForm::studio)
        return {fx(1.164), 16, fx(1.596), fx(0.392), fx(0.813), fx(2.017)};
    return {fx(1.0), 0, fx(1.140), fx(0.394), fx(0.581), fx(2.032)};
}

// One row: chroma terms per pair first, then both pixels of each pair. Plain integer loops without
// tables, so that the compiler can vectorise them.
template <typename Out>
REEL_VECTOR_CLONES void convertRow(const std::uint8_t* __restrict ys, const std::uint8_t* __restrict cb,
                                   const std::uint8_t* __restrict cr, std::uint8_t* __restrict out, int pairs,
                                   const YuvCoefficients k, int* __restrict rc, int* __restrict gc,
                                   int* __restrict bc) {
    // Both pixels of a pair share these terms, so they are computed once and kept in arrays; the
    // separate loop also keeps each pass simple enough to vectorise.
    for (int i = 0; i < pairs; ++i) {
        const int u = cb[i] - 128, v = cr[i] - 128;
        rc[i] = k.redCr * v;
        gc[i] = -k.greenCb * u - k.greenCr * v;
        bc[i] = k.blueCb * u;
    }
    // Half a unit, so that the shift rounds to nearest instead of down. In studio form Y = 235
    // without colour gives 76284 * 219 + 32768, which shifts to 255; Y = 16 gives 0.
    const int round = 1 << (kShift - 1);
    for (int i = 0; i < pairs; ++i) {
        const int l0 = k.yScale * (ys[2 * i] - k.yOffset) + round;
        const int l1 = k.yScale * (ys[2 * i + 1] - k.yOffset) + round;
        // Clamping comes after the shift because strong chroma can take a component below 0 or
        // above 255, and put would wrap it.
        Out::put(out + (2 * i) * Out::bytes, clamp8((l0 + rc[i]) >> kShift), clamp8((l0 + gc[i]) >> kShift),
                 clamp8((l0 + bc[i]) >> kShift));
        Out::put(out + (2 * i + 1) * Out::bytes, clamp8((l1 + rc[i]) >> kShift),
                 clamp8((l1 + gc[i]) >> kShift), clamp8((l1 + bc[i]) >> kShift));
    }
}

template <typename Out>
int convert(const ColorRowKit& kit, const std::uint8_t* yPlane, int yStep, const std::uint8_t* cbPlane,
            const std::uint8_t* crPlane, int cStep, std::uint8_t* dst, int dstStep, PrimSize roi,
            YuvForm form) {
    // Must come before the coefficient and buffer setup, which relies on a width and height of at
    // least 1.
    if (int st = checkPlanar(yPlane, yStep, cbPlane, crPlane, cStep, dst, dstStep, roi, Out::bytes);
        st != primOk)
        return st;
    const YuvCoefficients k = coefficients(form);
    const int cw = roi.width / 2, ch = roi.height / 2;
    const bool grey = cw == 0 || ch == 0;
    const int pairs = roi.width / 2;
    // One block split into three runs of pairs + 1 ints. They must not overlap, since convertRow
    // takes them as __restrict pointers.
    std::vector<int> terms(3 * static_cast<std::size_t>(pairs + 1));
    int* rc = terms.data();
    int* gc = rc + pairs + 1;
    int* bc = gc + pairs + 1;
    const std::vector<std::uint8_t> greys = grey ? greyRow(pairs) : std::vector<std::uint8_t>();
    // Prepared once per picture, as the format and coefficients are the same for every row. A null
    // run means the kit has no loop for them, and each row then falls through to convertRow.
    const ColorRowLoop loop = kit.prepare(Out::format, k);
    // The step is taken in the body, because a pass handles one or two rows. In a five-row picture
    // with a prepared loop the passes take 2, 2 and 1 rows.
    for (int row = 0; row < roi.height;) {
        const std::uint8_t* ys = yPlane + static_cast<std::ptrdiff_t>(row) * yStep;
        const std::uint8_t* cb = grey ? greys.data() : chromaRow(cbPlane, cStep, row, ch);
        const std::uint8_t* cr = grey ? greys.data() : chromaRow(crPlane, cStep, row, ch);
        std::uint8_t* out = dst + static_cast<std::ptrdiff_t>(row) * dstStep;
        if (loop.run) {
            // The processor's variant takes this row, and the next with it when it shares the chroma row
            // (and so the chroma terms).
            const int rows =
                row + 1 < roi.height && (grey || chromaRow(cbPlane, cStep, row + 1, ch) == cb) ? 2 : 1;
            // This call gets the full width rather than the number of pairs, so the odd-pixel step
            // below is skipped for it.
            loop.run(loop, ys, yStep, cb, cr, out, dstStep, rows, roi.width);
            row += rows;
            continue;
        }
        convertRow<Out>(ys, cb, cr, out, pairs, k, rc, gc, bc);
        // convertRow covers 2 * pairs pixels only. With width 5 it writes pixels 0 to 3, and pixel
        // 4 is done here with chroma sample 1.
        if (roi.width & 1) {
            // The odd last pixel shares the last chroma sample (grey when there is none).
            const int ci = grey ? 0 : cw - 1;
            const int u = cb[ci] - 128, v = cr[ci] - 128;
            const int l = k.yScale * (ys[roi.width - 1] - k.yOffset) + (1 << (kShift - 1));
            Out::put(out + (roi.width - 1) * Out::bytes, clamp8((l + k.redCr * v) >> kShift),
                     clamp8((l - k.greenCb * u - k.greenCr * v) >> kShift),
                     clamp8((l + k.blueCb * u) >> kShift));
        }
        ++row;
    }
    return primOk;
}

REEL_VECTOR_CLONES void lumaRow(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, int w) {
    for (int x = 0; x < w; ++x) {
        const int b = in[3 * x], g = in[3 * x + 1], r = in[3 * x + 2];
        // The weights are in 1/256 and 128 rounds. White gives (220 * 255 + 128) >> 8 = 219, plus
        // 16 is 235, and black gives 16, so no clamp is needed.
        out[x] = static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
    }
}

} // namespace

int ColorPrimitives::yuv420ToBgr24(const std::uint8_t* y, int yStep, const std::uint8_t* cb,
                                   const std::uint8_t* cr, int cStep, std::uint8_t* dst, int dstStep,
                                   PrimSize roi, YuvForm form) {
    // colorRowKit picks its variant on the first call and returns the same one afterwards.
    return convert<Bgr24>(colorRowKit(), y, yStep, cb, cr, cStep, dst, dstStep, roi, form);
}

int ColorPrimitives::yuv420ToBgr32(const std::uint8_t* y, int yStep, const std::uint8_t* cb,
                                   const std::uint8_t* cr, int cStep, std::uint8_t* dst, int dstStep,
                                   PrimSize roi, YuvForm form) {
    return convert<Bgr32>(colorRowKit(), y, yStep, cb, cr, cStep, dst, dstStep, roi, form);
}

int ColorPrimitives::yuv420ToBgr565(const std::uint8_t* y, int yStep, const std::uint8_t* cb,
                                    const std::uint8_t* cr, int cStep, std::uint8_t* dst, int dstStep,
                                    PrimSize roi, YuvForm form) {
    return convert<Bgr565>(colorRowKit(), y, yStep, cb, cr, cStep, dst, dstStep, roi, form);
}

int ColorPrimitives::yuv420ToBgr555(const std::uint8_t* y, int yStep, const std::uint8_t* cb,
                                    const std::uint8_t* cr, int cStep, std::uint8_t* dst, int dstStep,
                                    PrimSize roi, YuvForm form) {
    return convert<Bgr555>(colorRowKit(), y, yStep, cb, cr, cStep, dst, dstStep, roi, form);
}

int ColorPrimitives::yuv420ToPacked(const ColorRowKit& kit, PackedFormat format, const std::uint8_t* y,
                                    int yStep, const std::uint8_t* cb, const std::uint8_t* cr, int cStep,
                                    std::uint8_t* dst, int dstStep, PrimSize roi, YuvForm form) {
    // Turns the run-time format into the matching template instance; a value outside the four
    // formats ends in primBadArgErr below.
    switch (format) {
    case PackedFormat::bgr24:
        return convert<Bgr24>(kit, y, yStep, cb, cr, cStep, dst, dstStep, roi, form);
    case PackedFormat::bgr32:
        return convert<Bgr32>(kit, y, yStep, cb, cr, cStep, dst, dstStep, roi, form);
    case PackedFormat::bgr565:
        return convert<Bgr565>(kit, y, yStep, cb, cr, cStep, dst, dstStep, roi, form);
    case PackedFormat::bgr555:
        return convert<Bgr555>(kit, y, yStep, cb, cr, cStep, dst, dstStep, roi, form);
    }
    return primBadArgErr;
}

int ColorPrimitives::yuv420ToYuy2(const std::uint8_t* yPlane, int yStep, const std::uint8_t* cbPlane,
                                  const std::uint8_t* crPlane, int cStep, std::uint8_t* dst, int dstStep,
                                  PrimSize roi) {
    if (int st = checkPlanar(yPlane, yStep, cbPlane, crPlane, cStep, dst, dstStep, roi, 2); st != primOk)
        return st;
    // Same rounding down as in convert: width 5 gives two pairs, so 8 bytes are written per row
    // and the rest of the row is left as it was.
    const int cw = roi.width / 2, ch = roi.height / 2;
    const bool grey = cw == 0 || ch == 0;
    const int pairs = roi.width / 2;
    const std::vector<std::uint8_t> greys = grey ? greyRow(pairs) : std::vector<std::uint8_t>();
    for (int row = 0; row < roi.height; ++row) {
        const std::uint8_t* __restrict ys = yPlane + static_cast<std::ptrdiff_t>(row) * yStep;
        const std::uint8_t* __restrict cb = grey ? greys.data() : chromaRow(cbPlane, cStep, row, ch);
        const std::uint8_t* __restrict cr = grey ? greys.data() : chromaRow(crPlane, cStep, row, ch);
        std::uint8_t* __restrict out = dst + static_cast<std::ptrdiff_t>(row) * dstStep;
        for (int i = 0; i < pairs; ++i) {
            out[4 * i] = ys[2 * i];
            out[4 * i + 1] = cb[i];
            out[4 * i + 2] = ys[2 * i + 1];
            out[4 * i + 3] = cr[i];
        }
    }
    return primOk;
}

int ColorPrimitives::bgr24ToYuv420(const std::uint8_t* src, int srcStep, std::uint8_t* yPlane, int yStep,
                                   std::uint8_t* cbPlane, std::uint8_t* crPlane, int cStep, PrimSize roi) {
    if (!src || !yPlane || ((roi.width > 1 && roi.height > 1) && (!cbPlane || !crPlane)))
        return primNullPtrErr;
    if (roi.width < 1 || roi.height < 1)
        return primSizeErr;
    // The mirror of checkPlanar, with the packed side as the source at 3 bytes per pixel.
    if (srcStep < roi.width * 3 || yStep < roi.width || (roi.width > 1 && cStep < roi.width / 2))
        return primBadArgErr;
    // Luma is taken from every pixel, odd last row and column included; the chroma pass below
    // leaves those out.
    for (int row = 0; row < roi.height; ++row)
        lumaRow(src + static_cast<std::ptrdiff_t>(row) * srcStep,
                yPlane + static_cast<std::ptrdiff_t>(row) * yStep, roi.width);
    const int cw = roi.width / 2, ch = roi.height / 2;
    for (int row = 0; row < ch; ++row) {
        const std::uint8_t* __restrict in0 = src + static_cast<std::ptrdiff_t>(2 * row) * srcStep;
        // Stays inside the picture because row < height / 2 makes 2 * row + 1 at most height - 1.
        const std::uint8_t* __restrict in1 = in0 + srcStep;
        std::uint8_t* __restrict cb = cbPlane + static_cast<std::ptrdiff_t>(row) * cStep;
        std::uint8_t* __restrict cr = crPlane + static_cast<std::ptrdiff_t>(row) * cStep;
        for (int i = 0; i < cw; ++i) {
            // A pair of pixels spans 6 bytes, so offsets 0 and 3 are the blue bytes of its two
            // pixels. The sums hold four samples and reach 1020.
            const int b = in0[6 * i] + in0[6 * i + 3] + in1[6 * i] + in1[6 * i + 3];
            const int g = in0[6 * i + 1] + in0[6 * i + 4] + in1[6 * i + 1] + in1[6 * i + 4];
            const int r = in0[6 * i + 2] + in0[6 * i + 5] + in1[6 * i + 2] + in1[6 * i + 5];
            // The shift by 10 removes both the 1/256 scale of the weights and the factor 4 of the
            // sum, with 512 for rounding. Each set of weights adds up to 0, so any grey gives
            // exactly 128; pure blue gives (112 * 1020 + 512) >> 10 = 112, stored as 240.
            cb[i] = static_cast<std::uint8_t>(clamp8(((-38 * r - 74 * g + 112 * b + 512) >> 10) + 128));
            cr[i] = static_cast<std::uint8_t>(clamp8(((112 * r - 94 * g - 18 * b + 512) >> 10) + 128));
        }
    }
    return primOk;
}

} // namespace Vorel
