// The Reelcast export on a 16-camera recording grown by repetition (bench/support/grow_sample.py): the
// measuring pass alone in records a second (target: at least 1,000,000 a minute), and the whole export
// (measure, make, format, copy, player) in bytes a second beside `cp` of the same number of bytes on the
// same disk, page cache warm (target: at least 0.8 of cp), with the export's peak resident memory, run in a
// child process (target: under 64 MB for a 4 GiB source); the same on a recording of many small records
// (32 cameras, about 260 bytes a record, 1 M records); the whole export of a short range at the
// recording's end (its last 5 seconds) of a recording of 5 M small records beside the same export of one
// of 0.1 M, both held bank after bank as a recorder fills them (target: at most 1.3 times as long); and
// the check after the copy against the whole export it ends (target: at most a tenth of it), on both
// recordings.
//
// The samples are made once into bench-samples/ beside this program; REEL_BENCH_SAMPLES names another
// folder, REEL_BENCH_EXPORT_REPEAT the repetitions of the 10-second base (default 40, about 0.5 GB; 340,
// about 57 minutes and 4.2 GB, is the most whose frame data fits its section).

#include "ClipExtractor/ReelCaster.h"
#include "ClipExtractor/ReelcastRun.h"
#include "ClipExtractor/ReelcastVerifier.h"
#include "foundation/InlineRunner.h"
#include "storage/host/PFilePool.h"
#include "storage/image/StorageLayout.h"
#include "storage/reelcast/ClipImage.h"
#include "support/PeerTiming.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace Vorel;
using namespace Vorel::clipextractor;

fs::path programDir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

bool made(const std::string& cmd) {
    return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

std::string sample(std::string& error) {
    const char* dir = std::getenv("REEL_BENCH_SAMPLES");
    const fs::path folder = dir ? fs::path(dir) : programDir() / "bench-samples";
    fs::create_directories(folder);
    const char* rep = std::getenv("REEL_BENCH_EXPORT_REPEAT");
    const int times = rep ? std::atoi(rep) : 40;
    const std::string base = (folder / "export-base-16cam.zvd").string();
    if (!fs::exists(base + ".frames.json") &&
        !made((programDir() / "make-sample").string() + " --out '" + base +
              "' --cameras 16 --size 352x288 --fps 10 --seconds 10 --textin")) {
        error = "make-sample failed";
        return {};
    }
    const std::string grown = (folder / ("export-16cam-x" + std::to_string(times) + ".zvd")).string();
    if (!fs::exists(grown + ".frames.json") &&
        !made("python3 '" + std::string(REEL_SOURCE_DIR) + "/bench/support/grow_sample.py' '" + base + "' '" +
              grown + "' " + std::to_string(times))) {
        error = "grow_sample.py failed";
        return {};
    }
    return grown;
}

// A recording of about `records` small records: 32 cameras of 64x48 H.264 at 30 fps, G.726 sound in 20 ms
// frames and text-in, 17,600 records (about 260 bytes each) in 10 seconds, repeated to the size, each
// repetition in a frame bank of its own.
constexpr uint64_t kSmallBaseRecords = 17600;

std::string smallSample(uint64_t records, std::string& error, bool banked = true) {
    const char* dir = std::getenv("REEL_BENCH_SAMPLES");
    const fs::path folder = dir ? fs::path(dir) : programDir() / "bench-samples";
    fs::create_directories(folder);
    const std::string base = (folder / "export-base-32cam-small.zvd").string();
    if (!fs::exists(base + ".frames.json") &&
        !made((programDir() / "make-sample").string() + " --out '" + base +
              "' --cameras 32 --size 64x48 --fps 30 --seconds 10 --codec h264 --audio g726 --sound-frame 20"
              " --textin")) {
        error = "make-sample failed";
        return {};
    }
    const uint64_t times = std::max<uint64_t>(1, (records + kSmallBaseRecords / 2) / kSmallBaseRecords);
    const std::string grown = (folder / ("export-32cam-small-x" + std::to_string(times) +
                                         (banked ? "-banks.zvd" : "-one-bank.zvd")))
                                  .string();
    if (!fs::exists(grown + ".frames.json") &&
        !made("python3 '" + std::string(REEL_SOURCE_DIR) + "/bench/support/grow_sample.py' " +
              (banked ? "--banks '" : "'") + base + "' '" + grown + "' " + std::to_string(times))) {
        error = "grow_sample.py failed";
        return {};
    }
    return grown;
}

struct Quiet : ReelCasterListener {
    using Clock = std::chrono::steady_clock;
    // Wall seconds of each step (index = step; 6 = from the last step's begin to completed).
    double stepSeconds[7] = {};
    int current = 0;
    Clock::time_point since = Clock::now();
    void mark(int next) {
        const Clock::time_point now = Clock::now();
        if (current > 0)
            stepSeconds[current] += std::chrono::duration<double>(now - since).count();
        current = next;
        since = now;
    }
    bool ok = false;
    void stepBegun(int step) override { mark(step); }
    void stepDone(int, bool) override {}
    void askContinue(bool& go) override { go = true; }
    void measured(uint32_t) override {}
    void progress(uint32_t) override {}
    void failed(int) override {}
    void canceled() override {}
    void completed() override {
        mark(0);
        ok = true;
    }
};

// Exports every camera of clip within scope (by default the whole recording) into target on this thread,
// through the export's own driver (the measure, then the copy), quiet listening.
void runExport(ReelCaster& job, Quiet& quiet, InlineRunner& runner, ClipImage& clip,
               const std::string& target, const TimeRange& scope = TimeRange()) {
    runReelcastJob(job, runner, &clip.group(), scope, 0xFFFFFFFFu, 0x7FFFFFFF, target, &quiet);
}

// One whole export of every camera into target; false when it did not complete. steps (when given) takes
// the wall seconds of steps 1 to 5 (the last one includes making the file durable).
// scope (when given) is the range asked for, else the whole recording; records (when given) takes the
// records the measure counted.
bool exportAll(const std::string& source, const std::string& target, double* steps = nullptr,
               const TimeRange& scope = TimeRange(), uint32_t* records = nullptr) {
    PFilePool files;
    ClipImage clip;
    if (clip.open(source) != ClipOpened)
        return false;
    InlineRunner runner(&clip.group());
    ReelCaster job(clip.storage().clipInfo(), "/usr/bin/true");
    Quiet quiet;
    runExport(job, quiet, runner, clip, target, scope);
    if (steps != nullptr)
        std::copy(quiet.stepSeconds + 1, quiet.stepSeconds + 6, steps);
    if (records != nullptr)
        *records = job.recorder().recordCount();
    return quiet.ok;
}

void BM_SideBySide_ReelcastMeasure16Cam(benchmark::State& state) {
    std::string error;
    const std::string source = sample(error);
    if (source.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    PFilePool files;
    ClipImage clip;
    if (clip.open(source) != ClipOpened) {
        state.SkipWithError("cannot open the sample");
        return;
    }
    double seconds = 0;
    uint64_t records = 0;
    for (auto _ : state) {
        ReelcastRecorder recorder;
        recorder.sourceGroup = &clip.group();
        recorder.scope = clip.group().frameRange();
        recorder.cameraMask = 0xFFFFFFFFu;
        StorageLayout layout(1u << 20, 1u << 20, 1u << 20);
        const auto start = std::chrono::steady_clock::now();
        recorder.measure(layout);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        records += recorder.recordCount();
    }
    state.counters["records_per_min"] = seconds > 0 ? double(records) / seconds * 60 : 0;
    benchpeer::reportSideBySide(state, double(records), seconds, benchpeer::PeerTime{},
                                "records/s (target 16,667)", "none");
}

// The whole export of source beside cp of it, each round in a child process (see the file's head).
void exportVsCp(benchmark::State& state, const std::string& source) {
    const fs::path folder = fs::path(source).parent_path();
    const std::string target = (folder / "export-out.exe").string();
    const std::string copy = (folder / "export-cp.bin").string();
    double ours = 0, peer = 0;
    long peakKiB = 0;
    uint64_t bytes = 0;
    // Warm the page cache with the source.
    made("cat '" + source + "' > /dev/null");
    double steps[5] = {};
    for (auto _ : state) {
        fs::remove(target);
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipeFds[0]);
            double childSteps[5] = {};
            const bool ok = exportAll(source, target, childSteps);
            const ssize_t put = ::write(pipeFds[1], childSteps, sizeof childSteps);
            ::_exit(ok && put == ssize_t(sizeof childSteps) ? 0 : 1);
        }
        ::close(pipeFds[1]);
        double got[5] = {};
        if (::read(pipeFds[0], got, sizeof got) == ssize_t(sizeof got))
            for (int i = 0; i < 5; ++i)
                steps[i] += got[i];
        ::close(pipeFds[0]);
        int status = 0;
        struct rusage usage {};
        ::wait4(pid, &status, 0, &usage);
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the export failed");
            return;
        }
        peakKiB = std::max<long>(peakKiB, usage.ru_maxrss);
        bytes = fs::file_size(target);
        // cp of the source (as many bytes, within a few per cent) to the same disk, made durable as the
        // export is; scaled to the export's bytes.
        fs::remove(copy);
        const auto cpStart = std::chrono::steady_clock::now();
        made("cp --reflink=never '" + source + "' '" + copy + "' && sync '" + copy + "'");
        peer += std::chrono::duration<double>(std::chrono::steady_clock::now() - cpStart).count() *
                double(bytes) / double(fs::file_size(source));
    }
    const double n = double(state.iterations());
    benchpeer::PeerTime p;
    p.median = peer / n;
    p.least = peer / n;
    benchpeer::reportSideBySide(state, double(bytes), ours / n, p, "bytes/s, export (fsync) vs cp + sync",
                                "cp --reflink=never SRC DST && sync DST (same disk, cache warm)");
    state.counters["peak_rss_MB"] = double(peakKiB) * 1024 / 1e6;
    state.counters["export_MB"] = double(bytes) / 1e6;
    static const char* const names[5] = {"s_measure", "s_make", "s_format", "s_copy", "s_player_sync"};
    for (int i = 0; i < 5; ++i)
        state.counters[names[i]] = steps[i] / n;
    fs::remove(target);
    fs::remove(copy);
}

void BM_SideBySide_ReelcastExportVsCp(benchmark::State& state) {
    std::string error;
    const std::string source = sample(error);
    if (source.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    exportVsCp(state, source);
}

void BM_SideBySide_ReelcastExportVsCpSmallRecords(benchmark::State& state) {
    std::string error;
    const std::string source = smallSample(uint64_t(state.range(0)), error);
    if (source.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    exportVsCp(state, source);
}

// The recording's last 5 seconds, and its records (the whole recording measured once).
bool lateRange(const std::string& source, TimeRange& late, uint64_t& records) {
    PFilePool files;
    ClipImage clip;
    if (clip.open(source) != ClipOpened)
        return false;
    const TimeRange recorded = clip.group().frameRange();
    late.end = recorded.end;
    late.begin =
        Spot(recorded.end.generation, PackedTime::fromUtcSeconds(recorded.end.time.toUtcSeconds() - 5), 0);
    ReelcastRecorder whole;
    whole.sourceGroup = &clip.group();
    whole.scope = recorded;
    whole.cameraMask = 0xFFFFFFFFu;
    StorageLayout layout(1u << 20, 1u << 20, 1u << 20);
    whole.measure(layout);
    records = whole.recordCount();
    return true;
}

// The export of From/To as the dialog runs it once its questions are answered (runReelcastExport: the
// range resolved into its scope, then the job's every step); false when it did not complete.
bool exportSeconds(const std::string& source, const std::string& target, const TimeRange& range,
                   uint32_t* records) {
    PFilePool files;
    ClipImage clip;
    if (clip.open(source) != ClipOpened)
        return false;
    ReelcastAnswers a;
    a.from = range.begin.time;
    a.to = range.end.time;
    a.capacity = 0x7FFFFFFF;
    a.target = target;
    a.ownProgram = "/usr/bin/true";
    // The range's stretch in the recording's last generation: the scope list's last line.
    a.scopeLine = -1;
    // The records the measure counted, read while the job still stands.
    struct Counted : Quiet {
        ReelCaster* job = nullptr;
        uint32_t records = 0;
        void completed() override {
            Quiet::completed();
            records = job != nullptr ? job->recorder().recordCount() : 0;
        }
    } counted;
    const ReelcastRunResult run = runReelcastExport(
        clip.group(), clip.storage().clipInfo(), a, [](int) { return std::string(); }, &counted,
        [&counted](ReelCaster& job) { counted.job = &job; });
    if (records != nullptr)
        *records = counted.records;
    return run.end.kind == ReelcastEnd::Completed;
}

// The whole export (every step, as the dialog runs it from its From/To) of the last 5 seconds of a recording
// of 5 M small records and of one of 0.1 M, page cache warm, both in each round: the ratio of their times
// (target: at most 1.3), with the records of the range and of each recording. Arg: 1 a recording of many
// frame banks, 0 one held in a single bank.
void BM_ReelcastExportLateRange(benchmark::State& state) {
    std::string error;
    const bool banked = state.range(0) != 0;
    const std::string sources[2] = {smallSample(5'000'000, error, banked),
                                    smallSample(100'000, error, banked)};
    if (sources[0].empty() || sources[1].empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    TimeRange late[2];
    uint64_t recordingRecords[2] = {};
    for (int i = 0; i < 2; ++i)
        if (!lateRange(sources[i], late[i], recordingRecords[i])) {
            state.SkipWithError("cannot open the sample");
            return;
        }
    const std::string target = (fs::path(sources[0]).parent_path() / "export-late-out.exe").string();
    double seconds[2] = {};
    uint32_t rangeRecords[2] = {};
    std::vector<double> ratios;
    for (auto _ : state) {
        double round[2] = {};
        for (int i = 0; i < 2; ++i) {
            made("cat '" + sources[i] + "' > /dev/null");
            fs::remove(target);
            const auto start = std::chrono::steady_clock::now();
            const bool ok = exportSeconds(sources[i], target, late[i], &rangeRecords[i]);
            round[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!ok) {
                state.SkipWithError("the export failed");
                return;
            }
            seconds[i] += round[i];
        }
        ratios.push_back(round[0] / round[1]);
    }
    const double n = double(state.iterations());
    std::sort(ratios.begin(), ratios.end());
    state.counters["s_job"] = seconds[0] / n;
    state.counters["s_job_small"] = seconds[1] / n;
    state.counters["late_ratio"] = ratios[ratios.size() / 2];
    state.counters["late_ratio_min"] = ratios.front();
    state.counters["range_records"] = double(rangeRecords[0]);
    state.counters["recording_records"] = double(recordingRecords[0]);
    state.counters["small_recording_records"] = double(recordingRecords[1]);
    fs::remove(target);
}

// The check after the copy (the new file opened as the player opens it and listed by the player's walkers
// and rules, against what the copy wrote) beside the whole export it ends, page cache warm: its share of
// the export's time (target: at most 0.1). The export's own time holds one such check; records counts
// what the copy wrote (REEL_BENCH_EXPORT_REPEAT=310 gives about a million).
void readBackCheck(benchmark::State& state, const std::string& source) {
    const fs::path folder = fs::path(source).parent_path();
    const std::string target = (folder / "export-check-out.exe").string();
    made("cat '" + source + "' > /dev/null");
    double exportSeconds = 0, checkSeconds = 0;
    uint64_t records = 0;
    for (auto _ : state) {
        fs::remove(target);
        PFilePool files;
        ClipImage clip;
        if (clip.open(source) != ClipOpened) {
            state.SkipWithError("cannot open the sample");
            return;
        }
        InlineRunner runner(&clip.group());
        ReelCaster job(clip.storage().clipInfo(), "/usr/bin/true");
        Quiet quiet;
        const auto start = std::chrono::steady_clock::now();
        runExport(job, quiet, runner, clip, target);
        exportSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!quiet.ok) {
            state.SkipWithError("the export failed");
            return;
        }
        const CopyTally& copied = job.recorder().copied();
        records = copied.frames() + copied.textIns + copied.clips;
        const auto checkStart = std::chrono::steady_clock::now();
        const std::string differs = verifyCopy(target, job.passwordRecord(), copied, [] { return true; });
        checkSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - checkStart).count();
        if (!differs.empty()) {
            state.SkipWithError(("the check found: " + differs).c_str());
            return;
        }
    }
    const double n = double(state.iterations());
    state.counters["s_export"] = exportSeconds / n;
    state.counters["s_check"] = checkSeconds / n;
    // The export without its own check, against one check.
    const double without = exportSeconds - checkSeconds;
    state.counters["check_share"] = without > 0 ? checkSeconds / without : 0;
    state.counters["records"] = double(records);
    fs::remove(target);
}

void BM_ReelcastReadBackCheck(benchmark::State& state) {
    std::string error;
    const std::string source = sample(error);
    if (source.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    readBackCheck(state, source);
}

// The same on the recording of many small records, where the walk over each record is most of both.
void BM_ReelcastReadBackCheckSmallRecords(benchmark::State& state) {
    std::string error;
    const std::string source = smallSample(uint64_t(state.range(0)), error);
    if (source.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    readBackCheck(state, source);
}

} // namespace

BENCHMARK(BM_SideBySide_ReelcastMeasure16Cam)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SideBySide_ReelcastExportVsCp)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_SideBySide_ReelcastExportVsCpSmallRecords)
    ->Arg(1'000'000)
    ->Unit(benchmark::kSecond)
    ->Iterations(3);
BENCHMARK(BM_ReelcastExportLateRange)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReelcastReadBackCheck)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReelcastReadBackCheckSmallRecords)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
