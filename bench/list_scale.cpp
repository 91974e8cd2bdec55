// make-sample --list over large samples, as a user lists a big export: 32 JPEG cameras at 1280x720 and 10
// fps with sound, about 1 GiB and past 4 GiB (its frames fill what one frame data section holds: the
// section's size and every position in it are 32-bit). The listing runs as its own process with its output
// thrown away; reported are its wall time per listed frame (linear in the frames when the two agree) and
// its peak resident memory, which must stay under 100 MB whatever the size.
//
// The samples are made once into bench-samples/ beside this program and kept for later runs;
// REEL_BENCH_SAMPLES names another folder.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Sample {
    std::string path;
    long frames = 0;
    uint64_t bytes = 0;
    std::string error;
};

fs::path programDir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// Frames in the manifest make-sample wrote beside the image: one object per frame.
long manifestFrames(const std::string& manifest) {
    std::ifstream in(manifest);
    long n = 0;
    for (std::istreambuf_iterator<char> it(in), end; it != end; ++it)
        n += *it == '{' ? 1 : 0;
    return n;
}

bool made(const std::string& cmd) {
    return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

// The sample of about `gib` GiB, made when it is not there yet: a 10-second recording of 32 cameras by
// make-sample, grown by repeating its frames (bench/support/grow_sample.py, one generation per repetition).
// For 4 GiB the frames fill what one frame data section holds and the section is sized to its 32-bit
// limit, so that the image passes 4 GiB.
Sample sampleOf(int gib) {
    const char* dir = std::getenv("REEL_BENCH_SAMPLES");
    const fs::path folder = dir ? fs::path(dir) : programDir() / "bench-samples";
    fs::create_directories(folder);
    Sample s;
    const std::string base = (folder / "base-10s.zvd").string();
    if (!fs::exists(base + ".frames.json") &&
        !made((programDir() / "make-sample").string() + " --out '" + base +
              "' --cameras 32 --codec jpeg --size 1280x720 --fps 10 --audio ulaw --seconds 10")) {
        s.error = "make-sample failed";
        return s;
    }
    constexpr uint64_t sectionLimit = 0xFFFFC000u;
    const uint64_t baseBytes = fs::file_size(base);
    const uint64_t times = gib >= 4
                               ? sectionLimit / baseBytes
                               : std::max<uint64_t>(1, ((uint64_t(gib) << 30) + baseBytes / 2) / baseBytes);
    s.path = (folder / ("large-" + std::to_string(gib) + "g.zvd")).string();
    if (!fs::exists(s.path + ".frames.json") &&
        !made("python3 '" + std::string(REEL_SOURCE_DIR) + "/bench/support/grow_sample.py' '" + base + "' '" +
              s.path + "' " + std::to_string(times) + (gib >= 4 ? " " + std::to_string(sectionLimit) : ""))) {
        s.error = "grow_sample.py failed";
        return s;
    }
    s.frames = manifestFrames(s.path + ".frames.json");
    s.bytes = fs::file_size(s.path);
    return s;
}

// Runs make-sample --list on the image with its output to /dev/null; wall seconds and peak RSS in KiB.
bool listOnce(const std::string& image, double& seconds, long& maxRssKiB) {
    const std::string tool = (programDir() / "make-sample").string();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr)
            ::_exit(127);
        ::execl(tool.c_str(), tool.c_str(), "--list", image.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return false;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    maxRssKiB = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_ListLargeSample(benchmark::State& state) {
    const Sample s = sampleOf(int(state.range(0)));
    if (!s.error.empty() || s.frames == 0) {
        state.SkipWithError(s.error.empty() ? "the sample has no frames" : s.error.c_str());
        return;
    }
    long peak = 0;
    double total = 0;
    for (auto _ : state) {
        double seconds = 0;
        long rss = 0;
        if (!listOnce(s.path, seconds, rss)) {
            state.SkipWithError("make-sample --list failed");
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
        peak = std::max(peak, rss);
    }
    state.counters["frames"] = double(s.frames);
    state.counters["image_GiB"] = double(s.bytes) / double(1u << 30);
    state.counters["peak_rss_MB"] = double(peak) * 1024 / 1e6;
    state.counters["us_per_frame"] = total * 1e6 / double(state.iterations()) / double(s.frames);
}

} // namespace

BENCHMARK(BM_ListLargeSample)->Arg(1)->Arg(4)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
