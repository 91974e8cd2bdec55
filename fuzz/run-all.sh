#!/usr/bin/env bash
# Runs every libFuzzer target for SECONDS each, as many at a time as there are cores, and prints one line
# per target: executions, coverage, peak memory and the result. Meant for people before a release; CI only
# replays the seed corpus.
#
#   fuzz/run-all.sh SECONDS
#
# Environment:
#   FUZZ_BUILD  the libFuzzer build folder (default build-fuzz in the source tree); configured with clang
#               and built when it holds no targets yet
#   FUZZ_OUT    where the run keeps its work (default a new folder under ${TMPDIR:-/tmp}): corpus/<target>
#               grows with the inputs found, crashes/<target> keeps crash, timeout and out-of-memory inputs,
#               logs/<target>.log the fuzzer's output. The seed corpus in the source tree is only read.
#   FUZZ_JOBS   targets run at once (default: the core count)
# Exit status 0 when every target ran clean, 1 when any found something or failed to run.
set -euo pipefail

usage() {
    echo "usage: $0 SECONDS" >&2
    exit 2
}
[[ $# -eq 1 && $1 =~ ^[1-9][0-9]*$ ]] || usage
seconds=$1

src=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$src/build-fuzz}
out=${FUZZ_OUT:-$(mktemp -d "${TMPDIR:-/tmp}/reel-fuzz-XXXXXX")}
jobs=${FUZZ_JOBS:-$(nproc)}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "FUZZ_JOBS must be a positive number" >&2; exit 2; }
case $out in
"$src" | "$src"/*)
    echo "FUZZ_OUT must lie outside the source tree" >&2
    exit 2
    ;;
esac

targets=()
for f in "$src"/fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$f" .cpp)")
done

# The libFuzzer build: configured once, brought up to date every run.
if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREEL_FUZZ=ON -DREEL_BENCH=OFF \
        -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]}" >/dev/null

mkdir -p "$out"/{corpus,crashes,logs}
echo "fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at a time; work in $out"

# One target: new inputs go to the work corpus (the first folder), the seed corpus is read as well.
run_one() {
    local t=$1
    mkdir -p "$out/corpus/$t" "$out/crashes/$t"
    local seeds=()
    [[ -d $src/fuzz/corpus/$t ]] && seeds=("$src/fuzz/corpus/$t")
    local status=0
    "$build/$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$out/crashes/$t/" "$out/corpus/$t" "${seeds[@]}" >"$out/logs/$t.log" 2>&1 ||
        status=$?
    echo "$status" >"$out/logs/$t.status"
}

running=0
for t in "${targets[@]}"; do
    run_one "$t" &
    running=$((running + 1))
    if ((running >= jobs)); then
        wait -n || true
        running=$((running - 1))
    fi
done
wait || true

# The summary: one line per target from its log. A log may lack any of the figures (a target that failed
# at once, a log that is missing): the figure shows as "-" and the summary goes on to the next target.
last_stat() { # file sed-expression
    [[ -f $1 ]] && sed -n "$2" "$1" | tail -1 || true
}
failed=0
printf '%-22s %12s %8s %8s %7s  %s\n' target executions cov features rss_mb result
for t in "${targets[@]}"; do
    log=$out/logs/$t.log
    status=$(cat "$out/logs/$t.status" 2>/dev/null || echo 1)
    execs=$(last_stat "$log" 's/^stat::number_of_executed_units: *//p')
    rss=$(last_stat "$log" 's/^stat::peak_rss_mb: *//p')
    cov=$(last_stat "$log" 's/.* cov: \([0-9]*\).*/\1/p')
    ft=$(last_stat "$log" 's/.* ft: \([0-9]*\).*/\1/p')
    found=$( (find "$out/crashes/$t" -type f 2>/dev/null || true) | wc -l)
    if [[ $status == 0 && $found == 0 ]]; then
        result=clean
    else
        result="FOUND $found input(s) in $out/crashes/$t (exit $status, see $log)"
        failed=1
    fi
    printf '%-22s %12s %8s %8s %7s  %s\n' "$t" "${execs:--}" "${cov:--}" "${ft:--}" "${rss:--}" "$result"
    (find "$out/crashes/$t" -type f 2>/dev/null || true) | sort | sed 's/^/    /'
done
exit $failed
