// Picture decoder throughput on one core: CIF (and QCIF, 4CIF) H.263 streams made by ffmpeg's encoder,
// 300 pictures in groups of 30, decoded picture by picture. Compare the CIF figure with
//   ffmpeg -threads 1 -benchmark -c:v h263 -i <stream> -f null -
// on the stream this program leaves in the temporary folder.
#include "media/H263Decoder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Stream {
    std::vector<uint8_t> bytes;
    std::vector<std::pair<size_t, size_t>> pictures; // offset, length
};

Stream makeStream(int w, int h, const char* args) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const std::string path = "/tmp/reel_bench_h263_" + size + ".h263";
    const std::string cmd = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" + size +
                            ":rate=25 -frames:v 300 -c:v h263 -g 30 " + args + " -f h263 " + path;
    Stream s;
    if (std::system(cmd.c_str()) != 0)
        return s;
    std::ifstream in(path, std::ios::binary);
    s.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < s.bytes.size(); ++i)
        if (s.bytes[i] == 0 && s.bytes[i + 1] == 0 && (s.bytes[i + 2] & 0xFC) == 0x80)
            starts.push_back(i);
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : s.bytes.size();
        s.pictures.emplace_back(starts[k], end - starts[k]);
    }
    return s;
}

void decodeStream(benchmark::State& state, int w, int h, const char* args) {
    static std::string lastKey;
    static Stream stream;
    const std::string key = std::to_string(w) + args;
    if (key != lastKey) {
        stream = makeStream(w, h, args);
        lastKey = key;
    }
    if (stream.pictures.empty()) {
        state.SkipWithError("ffmpeg could not make the stream");
        return;
    }
    Vorel::codec::H263Decoder dec;
    dec.open();
    int64_t pictures = 0;
    for (auto _ : state) {
        for (const auto& [offset, length] : stream.pictures) {
            dec.setRequestedSize(w, h);
            dec.decode(stream.bytes.data() + offset, int32_t(length));
        }
        pictures += int64_t(stream.pictures.size());
        Vorel::codec::H263Planes p;
        dec.planes(p);
        benchmark::DoNotOptimize(p.y);
    }
    state.counters["pictures/s"] = benchmark::Counter(double(pictures), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.bytes.size()));
}

void BM_H263_QCIF(benchmark::State& state) {
    decodeStream(state, 176, 144, "-qscale:v 4");
}
void BM_H263_CIF(benchmark::State& state) {
    decodeStream(state, 352, 288, "-qscale:v 4");
}
void BM_H263_CIF_GOB(benchmark::State& state) {
    decodeStream(state, 352, 288, "-qscale:v 4 -ps 1");
}
void BM_H263_CIF_HighRate(benchmark::State& state) {
    decodeStream(state, 352, 288, "-qscale:v 2");
}
void BM_H263_4CIF(benchmark::State& state) {
    decodeStream(state, 704, 576, "-qscale:v 4");
}

} // namespace

BENCHMARK(BM_H263_QCIF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_H263_CIF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_H263_CIF_GOB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_H263_CIF_HighRate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_H263_4CIF)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
