// Throughput of the picture operations on a D1 picture (720 x 576), one core; items are pixels, so
// items_per_second reads as pixels per second.
#include "media/YuvPicture.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kW = 720, kH = 576;

std::vector<std::uint8_t> picture() {
    std::vector<std::uint8_t> p(Vorel::yv12Size(kW, kH));
    std::mt19937 rng(1);
    for (auto& b : p)
        b = static_cast<std::uint8_t>(16 + rng() % 220);
    return p;
}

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
    std::vector<std::uint8_t> out(kW * kH * 3);
    run(state, kW * kH, [&] { Vorel::yuv420ToRgb24(kW, pic.data(), kH, out.data()); });
}

void BM_Yuv420ToRgb24Full(benchmark::State& state) {
    auto pic = picture();
    std::vector<std::uint8_t> out(kW * kH * 3);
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
    run(state, kW * kH, [&] { Vorel::sharpenYuv420(pic.data(), kW, kH, pic.data()); });
}

void BM_ResizeNNYuv420Up(benchmark::State& state) {
    // D1 into a 1024 x 768 picture (the full-screen work buffer); destination pixels counted.
    auto pic = picture();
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
    run(state, dw * dh,
        [&] { Vorel::resizeRgb24(rgb.data(), kW, kH, out.data(), dw, dh, Vorel::primInterLinear); });
}

} // namespace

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
