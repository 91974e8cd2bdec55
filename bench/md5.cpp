// The storage layer's MD5 against OpenSSL's over 1 MiB buffers.
#include "foundation/Md5.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

namespace {

// Each benchmark hashes one deterministic buffer per iteration, built before timing starts, and
// reports bytes per second, so the two rates compare directly.
std::vector<unsigned char> buffer() {
    std::vector<unsigned char> data(1 << 20);
    // The value is cut to its low byte: 7, 138, then 269 becomes 13. As 131 is odd, the pattern
    // passes through all 256 values before it repeats.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 131 + 7);
    return data;
}

void BM_Md5Own(benchmark::State& state) {
    const auto data = buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(Vorel::md5(data.data(), data.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_Md5Own);

void BM_Md5OpenSsl(benchmark::State& state) {
    const auto data = buffer();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        // One-shot call: context setup is timed with the hashing.
        EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_Md5OpenSsl);

} // namespace

BENCHMARK_MAIN();
