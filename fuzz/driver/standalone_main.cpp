// Runs a libFuzzer entry point without libFuzzer: every file in the directories or files given on the
// command line, then a fixed, seeded set of random inputs. Used by ordinary and sanitizer builds so the
// fuzz targets keep compiling and get a smoke run in CTest.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
void runFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}
} // namespace

int main(int argc, char** argv) {
    // libFuzzer's first input is the empty one; every target must take it.
    const uint8_t none[1] = {};
    LLVMFuzzerTestOneInput(none, 0);
    size_t files = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path arg(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(arg, ec)) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(arg)) {
                if (e.is_regular_file()) {
                    runFile(e.path());
                    ++files;
                }
            }
        } else if (std::filesystem::is_regular_file(arg, ec)) {
            runFile(arg);
            ++files;
        }
    }
    std::mt19937 rng(12345);
    std::vector<uint8_t> buf;
    const int rounds = 2000;
    for (int r = 0; r < rounds; ++r) {
        buf.resize(rng() % 4096);
        for (auto& b : buf)
            b = static_cast<uint8_t>(rng());
        LLVMFuzzerTestOneInput(buf.data(), buf.size());
    }
    std::printf("ran the empty input, %zu corpus files and %d random inputs\n", files, rounds);
    return 0;
}
