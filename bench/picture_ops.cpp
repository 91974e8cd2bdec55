// Throughput of the picture operations on a D1 picture (720 x 576), one core; items are pixels, so
// items_per_second reads as pixels per second. The SideBySide conversions time ours and libswscale's
// unscaled conversion on the same picture in the same run, QCIF to 1080p.
#include "media/picture/ColorPrimitives.h"
#include "media/picture/ColorRowKit.h"
#include "media/picture/YuvPicture.h"

#include "bench/support/PeerTiming.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Times picture conversions, filters and resizes in two ways. The plain benchmarks build their
// buffers, then hand one call to run(), which loops it and counts pixels. The paired ones go
// through sideBySide(), which times our conversion and libswscale's on the same source and reports
// both from thread CPU time; the ColorKit ones first pick a row-loop variant with forcedKit() and
// stop if the processor lacks it. Sizes come from the registrations at the end, whose argument
// order must match the state.range() indexes read here.
constexpr int kW = 720, kH = 576;

// The generator starts from the same seed on each call, so a given size yields the same picture in
// every benchmark and every run. Bytes lie between 16 and 235 (16 + 0 to 16 + 219) in the chroma
// planes as well as the luma.
std::vector<std::uint8_t> picture(int w = kW, int h = kH) {
    std::vector<std::uint8_t> p(Vorel::yv12Size(w, h));
    std::mt19937 rng(1);
    for (auto& b : p)
        b = static_cast<std::uint8_t>(16 + rng() % 220);
    return p;
}

// ClobberMemory makes the compiler treat the output as read after each call; without it, stores
// into a buffer that nothing reads could be dropped. The caller chooses what counts as a pixel: a
// D1 conversion passes 720 x 576 = 414720 per iteration.
template <typename Fn>
void run(benchmark::State& state, int pixels, Fn fn) {
    for (auto _ : state) {
        fn();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

void BM_Yuv420ToRgb24Studio(benchmark::State& state) {
    auto pic = picture();
    // Source and output are allocated and filled ahead of run(), so the loop times the conversion
    // alone.
    std::vector<std::uint8_t> out(kW * kH * 3);
    run(state, kW * kH, [&] { Vorel::yuv420ToRgb24(kW, pic.data(), kH, out.data()); });
}

void BM_Yuv420ToRgb24Full(benchmark::State& state) {
    auto pic = picture();
    std::vector<std::uint8_t> out(kW * kH * 3);
    // Here the destination comes before the source, unlike in the call above. Both are plain byte
    // pointers, so the types give no help in keeping them in order.
    run(state, kW * kH, [&] { Vorel::yuv420ToRgb24Full(kW, kH, out.data(), pic.data()); });
}

void BM_Yuv420ToRgb32(benchmark::State& state) {
    auto pic = picture();
    std::vector<std::uint8_t> out(kW * kH * 4);
    run(state, kW * kH, [&] { Vorel::yuv420ToRgb32(pic.data(), kW, kH, out.data()); });
}

void BM_Yuv420ToRgb565(benchmark::State& state) {
    auto pic = picture();
    std::vector<std::uint8_t> out(kW * kH * 2);
    run(state, kW * kH, [&] { Vorel::yuv420ToRgb565(kW, kH, out.data(), pic.data()); });
}

void BM_Yuv420ToYuy2(benchmark::State& state) {
    auto pic = picture();
    std::vector<std::uint8_t> out(kW * kH * 2);
    run(state, kW * kH, [&] { Vorel::yuv420ToYuy2(kW, pic.data(), kH, out.data()); });
}

void BM_Rgb24ToYuv420(benchmark::State& state) {
    std::vector<std::uint8_t> rgb(kW * kH * 3, 77), out(Vorel::yv12Size(kW, kH));
    run(state, kW * kH, [&] { Vorel::rgb24ToYuv420(kW, kH, out.data(), rgb.data()); });
}

void BM_Blur3x3(benchmark::State& state) {
    auto pic = picture();
    std::vector<std::uint8_t> out(pic.size());
    run(state, kW * kH, [&] { Vorel::blurYuv420(pic.data(), kW, kH, out.data()); });
}

void BM_Sharpen3x3InPlace(benchmark::State& state) {
    auto pic = picture();
    // Source and destination are the same buffer, and it is not restored between iterations: each
    // pass sharpens the result of the one before, so only the first sees the original noise.
    run(state, kW * kH, [&] { Vorel::sharpenYuv420(pic.data(), kW, kH, pic.data()); });
}

void BM_ResizeNNYuv420Up(benchmark::State& state) {
    // D1 into a 1024 x 768 picture (the full-screen work buffer); destination pixels counted.
    auto pic = picture();
    // The axes stretch by different ratios: 1024 / 720 is about 1.42 across and 768 / 576 about
    // 1.33 down.
    const int dw = 1024, dh = 768;
    std::vector<std::uint8_t> out(Vorel::yv12Size(dw, dh));
    run(state, dw * dh, [&] {
        Vorel::resizeYuv420Rect(pic.data(), kW, kH, kW, Vorel::PrimRect{0, 0, kW, kH}, out.data(), dw, dh, 0,
                                0, dw, dh, Vorel::primInterNN);
    });
}

void BM_ResizeLinearRgb24Down(benchmark::State& state) {
    std::vector<std::uint8_t> rgb(kW * kH * 3, 90);
    const int dw = 352, dh = 288;
    std::vector<std::uint8_t> out(dw * dh * 3);
    // The rate counts the 352 x 288 = 101376 pixels written, not the 414720 in the source, so it
    // does not compare directly with the conversions' rates.
    run(state, dw * dh,
        [&] { Vorel::resizeRgb24(rgb.data(), kW, kH, out.data(), dw, dh, Vorel::primInterLinear); });
}

// Ours beside sws_scale from yuv420p (our V and U planes handed over as its U and V, which is the channel
// exchange our conversions make) to the same packed format, rounds of 20 pictures each, alternating. With a
// kit, ours runs through that variant of the row loop instead of the one the processor gets.
void sideBySide(benchmark::State& state, int format, const Vorel::ColorRowKit* kit = nullptr) {
    const int w = int(state.range(0)), h = int(state.range(1));
    auto pic = picture(w, h);
    // format indexes this table, peerNames, bytes and ourFormats alike, and also selects the
    // branch in ours(). A new format needs the same position in all of them, or the two sides
    // would convert to different layouts.
    static const AVPixelFormat peerFormats[] = {AV_PIX_FMT_BGRA, AV_PIX_FMT_BGR24, AV_PIX_FMT_RGB565LE};
    static const char* const peerNames[] = {"bgra", "bgr24", "rgb565le"};
    static const int bytes[] = {4, 3, 2};
    std::vector<std::uint8_t> out(size_t(w) * size_t(h) * size_t(bytes[format]));
    // Source and destination sizes are equal, so no scaling takes place. The context is made once,
    // outside the timed rounds, and freed by the deleter on every return.
    std::unique_ptr<SwsContext, void (*)(SwsContext*)> sws(sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h,
                                                                          peerFormats[format], SWS_BILINEAR,
                                                                          nullptr, nullptr, nullptr),
                                                           sws_freeContext);
    if (!sws) {
        state.SkipWithError("no swscale context");
        return;
    }
    // The planes lie back to back, and the quarter-size chroma relies on even dimensions. For 176
    // x 144 the luma takes 25344 bytes and each chroma plane 6336, so the second plane starts at
    // 25344 and the third at 31680.
    const size_t luma = size_t(w) * size_t(h), chroma = luma / 4;
    const std::uint8_t* planes[4] = {pic.data(), pic.data() + luma, pic.data() + luma + chroma, nullptr};
    const int strides[4] = {w, w / 2, w / 2, 0};
    std::uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    const int dstStrides[4] = {w * bytes[format], 0, 0, 0};
    static const Vorel::PackedFormat ourFormats[] = {Vorel::PackedFormat::bgr32, Vorel::PackedFormat::bgr24,
                                                     Vorel::PackedFormat::bgr565};
    auto ours = [&] {
        // The kit call names its planes explicitly, planes[2] before planes[1], the reverse of the
        // order sws_scale gets; the other branches take the whole picture and find the planes
        // themselves.
        if (kit != nullptr)
            Vorel::ColorPrimitives::yuv420ToPacked(*kit, ourFormats[format], pic.data(), w, planes[2],
                                                   planes[1], w / 2, out.data(), dstStrides[0],
                                                   Vorel::PrimSize{w, h}, Vorel::YuvForm::full);
        else if (format == 0)
            Vorel::yuv420ToRgb32(pic.data(), w, h, out.data());
        else if (format == 1)
            Vorel::yuv420ToRgb24Full(w, h, out.data(), pic.data());
        else
            Vorel::yuv420ToRgb565(w, h, out.data(), pic.data());
        benchmark::ClobberMemory();
    };
    auto peer = [&] {
        sws_scale(sws.get(), planes, strides, 0, h, dst, dstStrides);
        benchmark::ClobberMemory();
    };
    // Twenty pictures between clock readings keep the cost of reading the clock small beside the
    // work, even at QCIF.
    constexpr int kRound = 20;
    double ourSeconds = 0, peerSeconds = 0;
    int64_t pictures = 0;
    for (auto _ : state) {
        // Both sides run within each iteration, so a change in processor speed during the run
        // tends to touch both. The library's own time per iteration therefore covers 40
        // conversions, 20 from each side; the separate sums are what tell them apart.
        double t = Vorel::benchpeer::threadCpuSeconds();
        for (int i = 0; i < kRound; ++i)
            ours();
        ourSeconds += Vorel::benchpeer::threadCpuSeconds() - t;
        t = Vorel::benchpeer::threadCpuSeconds();
        for (int i = 0; i < kRound; ++i)
            peer();
        peerSeconds += Vorel::benchpeer::threadCpuSeconds() - t;
        // Counted once per round, since each side converts the same number: three iterations give
        // 60 pictures for ours and 60 for the peer.
        pictures += kRound;
    }
    Vorel::benchpeer::PeerTime t;
    // There is a single accumulated peer time, so median and least are the same. It is a total
    // over all rounds, as ourSeconds is, and both belong to the full picture count passed below.
    t.median = t.least = peerSeconds;
    Vorel::benchpeer::reportSideBySide(state, double(pictures), ourSeconds, t, "pictures/s",
                                       std::string("sws_scale ") + std::to_string(w) + "x" +
                                           std::to_string(h) + " yuv420p -> " + peerNames[format] +
                                           ", SWS_BILINEAR, same run");
}

void BM_SideBySide_Yuv420ToRgb32(benchmark::State& state) {
    sideBySide(state, 0);
}
void BM_SideBySide_Yuv420ToRgb24Full(benchmark::State& state) {
    sideBySide(state, 1);
}
void BM_SideBySide_Yuv420ToRgb565(benchmark::State& state) {
    sideBySide(state, 2);
}

// The same rows through each variant the processor has (kit: 0 portable, 1 SSSE3, 2 AVX2), so
// that the narrower ones, which processors without the wider run, can be judged here too.
const Vorel::ColorRowKit* forcedKit(benchmark::State& state) {
    // The order here is the meaning of the kit argument. The portable entry is the address of a
    // reference and so is always present; the other two may be null.
    const Vorel::ColorRowKit* kits[] = {&Vorel::portableColorRowKit(), Vorel::ssse3ColorRowKit(),
                                        Vorel::avx2ColorRowKit()};
    // The third argument is used as an index unchecked, so a benchmark calling this must be
    // registered with three arguments, the last from 0 to 2.
    const Vorel::ColorRowKit* k = kits[state.range(2)];
    if (k == nullptr)
        state.SkipWithError("no such variant on this processor");
    // Null tells the caller to return without entering its timing loop, the skip having already
    // been recorded.
    return k;
}
void BM_ColorKit_Yuv420ToRgb32(benchmark::State& state) {
    if (const auto* k = forcedKit(state))
        sideBySide(state, 0, k);
}
void BM_ColorKit_Yuv420ToRgb24Full(benchmark::State& state) {
    if (const auto* k = forcedKit(state))
        sideBySide(state, 1, k);
}
void BM_ColorKit_Yuv420ToRgb565(benchmark::State& state) {
    if (const auto* k = forcedKit(state))
        sideBySide(state, 2, k);
}

} // namespace

// The macro begins without an arrow because each use supplies it after BENCHMARK(...). Width and
// height become range(0) and range(1) in sideBySide().
#define REEL_PICTURE_SIZES                                                                                   \
    ArgNames({"w", "h"})->Args({176, 144})->Args({352, 288})->Args({720, 576})->Args({1920, 1080})
BENCHMARK(BM_SideBySide_Yuv420ToRgb32)->REEL_PICTURE_SIZES;
BENCHMARK(BM_SideBySide_Yuv420ToRgb24Full)->REEL_PICTURE_SIZES;
BENCHMARK(BM_SideBySide_Yuv420ToRgb565)->REEL_PICTURE_SIZES;

// QCIF to 1080p, and a cell 174 pixels wide, whose rows end in 7 pairs that no block takes.
#define REEL_KIT_SIZES                                                                                       \
    ArgNames({"w", "h", "kit"})                                                                              \
        ->ArgsProduct({{176}, {144}, {0, 1, 2}})                                                             \
        ->Args({352, 288, 1})                                                                                \
        ->Args({352, 288, 2})                                                                                \
        ->Args({720, 576, 1})                                                                                \
        ->Args({720, 576, 2})                                                                                \
        ->Args({1920, 1080, 1})                                                                              \
        ->Args({1920, 1080, 2})                                                                              \
        ->ArgsProduct({{174}, {144}, {1, 2}})
// Eleven cells per format: three kits at 176 x 144, two at each of the three larger sizes and two
// at width 174. The portable kit runs at QCIF only. A 174-pixel row has 87 pairs, which leaves 7
// over for blocks of 8 or 16 pairs.
BENCHMARK(BM_ColorKit_Yuv420ToRgb32)->REEL_KIT_SIZES;
BENCHMARK(BM_ColorKit_Yuv420ToRgb24Full)->REEL_KIT_SIZES;
BENCHMARK(BM_ColorKit_Yuv420ToRgb565)->REEL_KIT_SIZES;

// These take no arguments, as their sizes are fixed in the functions.
BENCHMARK(BM_Yuv420ToRgb24Studio);
BENCHMARK(BM_Yuv420ToRgb24Full);
BENCHMARK(BM_Yuv420ToRgb32);
BENCHMARK(BM_Yuv420ToRgb565);
BENCHMARK(BM_Yuv420ToYuy2);
BENCHMARK(BM_Rgb24ToYuv420);
BENCHMARK(BM_Blur3x3);
BENCHMARK(BM_Sharpen3x3InPlace);
BENCHMARK(BM_ResizeNNYuv420Up);
BENCHMARK(BM_ResizeLinearRgb24Down);

BENCHMARK_MAIN();
