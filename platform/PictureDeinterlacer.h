#pragma once
// Intra-frame deinterlacing of packed YV12 pictures. The even rows (first field) are kept; the methods
// differ in how the odd rows (second field) are rebuilt, except blend, which low-passes every row.
// Each plane (Y, V, U) is treated on its own.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vorel::codec {

class PictureDeinterlacer {
public:
    enum Method : uint32_t {
        None = 0,
        LineDoubling = 1, // odd row = the row above
        Linear = 2,       // odd row = mean of the rows above and below
        Blend = 3,        // every row = (above + 2 x row + below) / 4
        Median = 4,       // odd row = median of above, itself and below
        Cubic = 5,        // odd row = (-1, 9, 9, -1) / 16 over the first field's rows around it
        FiveTap = 6,      // odd row = (-1, 4, 2, 4, -1) / 8 over the rows around it
    };

    void setMethod(uint32_t method) { method_ = method <= FiveTap ? method : None; }
    uint32_t method() const { return method_; }

    // Deinterlaces src (width x height, YV12) into dst; src and dst must not overlap.
    // False for null pointers, a size below 1 or the method None.
    bool run(const uint8_t* src, uint8_t* dst, int width, int height) const;

    // The same result in place: only the rows the method changes are written (the second field, or
    // every row for blend), 16 samples at a time, with at most two rows of the plane kept aside.
    bool runInPlace(uint8_t* picture, int width, int height);

    // The same result from three planes with rows of any stride (a decoder's own picture) into dst (YV12,
    // rows packed): the copy out of the decoder and the deinterlacing in one pass over the picture.
    bool runFromPlanes(const uint8_t* y, ptrdiff_t yStride, const uint8_t* v, ptrdiff_t vStride,
                       const uint8_t* u, ptrdiff_t uStride, uint8_t* dst, int width, int height) const;

    // One plane of w x h samples, rows packed, the straightforward way; the tests' reference.
    static void runPlane(uint32_t method, const uint8_t* src, uint8_t* dst, int w, int h);

private:
    void runPlaneInPlace(uint8_t* plane, int w, int h);
    void runPlaneFrom(const uint8_t* src, ptrdiff_t stride, uint8_t* dst, int w, int h) const;

    uint32_t method_ = None;
    std::vector<uint8_t> rows_; // two rows of the widest plane seen, grown once
};

} // namespace Vorel::codec
