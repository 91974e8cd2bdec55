// Picture decoder throughput on one core beside ffmpeg's own H.263 decoder on the same stream: QCIF, CIF
// (with and without GOB headers, and at a high rate) and 4CIF streams made by ffmpeg's encoder, 300
// pictures (12 s) in groups of 30, one file per stream in a temporary folder removed at exit. Ours is
// decoded picture by picture from memory and timed in CPU seconds; the peer is
//   ffmpeg -nostdin -threads 1 -benchmark -c:v h263 -i <stream> -f null -
// run warm five times after ours in the same round (median and best of its user + system time).
#include "media/h263/H263Decoder.h"

#include "bench/support/PeerTiming.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace Vorel::benchpeer;

struct Folder {
    std::string path =
        (std::filesystem::temp_directory_path() / ("reel_bench_h263_" + std::to_string(::getpid()))).string();
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};
Folder folder;

struct Stream {
    std::string file;
    std::vector<uint8_t> bytes;
    std::vector<std::pair<size_t, size_t>> pictures; // offset, length
};

const Stream& stream(const std::string& name, int w, int h, const char* args) {
    static std::map<std::string, Stream> made;
    auto [it, fresh] = made.try_emplace(name);
    Stream& s = it->second;
    if (!fresh)
        return s;
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    s.file = folder.path + "/" + name + ".h263";
    const std::string cmd =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" + size +
        ":rate=25 -frames:v 300 -c:v h263 -g 30 " + args + " -f h263 " + s.file;
    if (std::system(cmd.c_str()) != 0)
        return s;
    std::ifstream in(s.file, std::ios::binary);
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

void decodeStream(benchmark::State& state, const char* name, int w, int h, const char* args) {
    const Stream& s = stream(name, w, h, args);
    if (s.pictures.empty()) {
        state.SkipWithError("ffmpeg could not make the stream");
        return;
    }
    Vorel::codec::H263Decoder dec;
    dec.open();
    int64_t pictures = 0;
    const double begin = threadCpuSeconds();
    for (auto _ : state) {
        for (const auto& [offset, length] : s.pictures) {
            dec.setRequestedSize(w, h);
            dec.decode(s.bytes.data() + offset, int32_t(length));
        }
        pictures += int64_t(s.pictures.size());
        Vorel::codec::H263Planes p;
        dec.planes(p);
        benchmark::DoNotOptimize(p.y);
    }
    const double ours = threadCpuSeconds() - begin;
    const std::string peer = "ffmpeg -nostdin -threads 1 -benchmark -c:v h263 -i " + s.file + " -f null -";
    const PeerTime t = timeFfmpeg(peer);
    if (!t.error.empty())
        state.SkipWithError(t.error.c_str());
    // Both sides as pictures per CPU second over one pass of the stream.
    reportSideBySide(state, double(s.pictures.size()), ours * double(s.pictures.size()) / double(pictures), t,
                     "pictures/s", peer);
    state.counters["pictures/s"] = benchmark::Counter(double(pictures), benchmark::Counter::kIsRate);
}

void BM_H263_QCIF(benchmark::State& state) {
    decodeStream(state, "qcif_q4", 176, 144, "-qscale:v 4");
}
void BM_H263_CIF(benchmark::State& state) {
    decodeStream(state, "cif_q4", 352, 288, "-qscale:v 4");
}
void BM_H263_CIF_GOB(benchmark::State& state) {
    decodeStream(state, "cif_q4_gob", 352, 288, "-qscale:v 4 -ps 1");
}
void BM_H263_CIF_HighRate(benchmark::State& state) {
    decodeStream(state, "cif_q2", 352, 288, "-qscale:v 2");
}
void BM_H263_4CIF(benchmark::State& state) {
    decodeStream(state, "4cif_q4", 704, 576, "-qscale:v 4");
}

} // namespace

BENCHMARK(BM_H263_QCIF)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_H263_CIF)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_H263_CIF_GOB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_H263_CIF_HighRate)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_H263_4CIF)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
