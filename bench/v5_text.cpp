// Throughput of the base library's text paths that run per shown frame: the picture-size and
// on-screen date/time texts, and UTF-8 conversion of captions.
#include "foundation/v5/DateTimeFormatter.h"
#include "foundation/v5/V5String.h"
#include "foundation/v5/V5Utf8.h"

#include <benchmark/benchmark.h>

using namespace Vorel;

static void BM_FormatPictureSize(benchmark::State& state) {
    V5String s;
    int w = 704;
    for (auto _ : state) {
        s.format(u"%dx%d", w, 576);
        benchmark::DoNotOptimize(s.str().data());
        // Toggling bit 4 alternates the width between 704 and 720, so consecutive calls never
        // format the same numbers.
        w ^= 16;
    }
}
BENCHMARK(BM_FormatPictureSize);

static void BM_FormatMixed(benchmark::State& state) {
    V5String s;
    const V5String title(u"Kamera 12");
    for (auto _ : state) {
        // One call mixes a string object, a narrow literal, a double and an unsigned value, so the
        // cost covers several argument kinds.
        s.format(u"%@ %s %5.2f %08X", title, "Eingang", 29.97, 0xBEEFu);
        benchmark::DoNotOptimize(s.str().data());
    }
}
BENCHMARK(BM_FormatMixed);

static void BM_DateTimeFormatter(benchmark::State& state) {
    DateTimeFormatter f;
    // The format number comes from the registered arguments 0, 7 and 11. Selecting it before the
    // loop keeps the setup out of the measured time.
    f.selectFormat(static_cast<int>(state.range(0)), '-');
    f.setAmPm("AM", "PM");
    PackedTime t(2009, 3, 29, 13, 7, 5);
    char buf[32];
    for (auto _ : state) {
        f.format(buf, sizeof buf, t);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_DateTimeFormatter)->Arg(0)->Arg(7)->Arg(11);

static void BM_Utf8RoundTrip(benchmark::State& state) {
    // The literal is split after \xBC because the following d is a hex digit and would otherwise
    // join the escape. The text holds UTF-8 sequences of one to four bytes; the four-byte one
    // becomes a surrogate pair in UTF-16.
    const std::string text = "Eingang S\xC3\xBC"
                             "d \xE2\x80\x93 Kasse 3 \xF0\x9F\x93\xB7";
    for (auto _ : state) {
        const std::u16string wide = utf8ToUtf16(text);
        benchmark::DoNotOptimize(utf16ToUtf8(wide).data());
    }
    // Each round trip counts the 29 UTF-8 input bytes once, although they are converted in both
    // directions.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Utf8RoundTrip);

BENCHMARK_MAIN();
