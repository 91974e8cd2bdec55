#!/usr/bin/env bash
# Builds the benchmarks and prints the side-by-side table of the hot paths: each figure with our rate,
# the peer's rate, their ratio (min / median over the rounds) and the peer's exact command; then the
# Reel-Cast export's figures against their goals (beside cp, the late range, the check after the copy) and
# the display path's figures against their targets (picture into a cell, presented bytes, pacing error).
#   bench/report.sh [rounds]        (default 5 rounds; REEL_BUILD_DIR picks the build folder, REEL_BENCHES
#                                    a subset of the programs, e.g. "bench_h263_decode bench_picture_ops";
#                                    "peak_rss" in it adds the real program's peak RSS, bench/peak_rss.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${REEL_BUILD_DIR:-$root/build}
rounds=${1:-5}
read -r -a benches <<<"${REEL_BENCHES:-bench_h263_decode bench_picture_ops bench_frame_tracker_walk bench_banks_walk bench_e2e_throughput bench_interleaved_decode bench_reelcast_export bench_video_export bench_display_present peak_rss}"

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
peak_rss=0
programs=()
for b in "${benches[@]}"; do
    if [ "$b" = peak_rss ]; then peak_rss=1; else programs+=("$b"); fi
done
benches=("${programs[@]}")
cmake --build "$build" -j3 --target "${benches[@]}" make-sample ReelRunner >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for b in "${benches[@]}"; do
    echo "running $b ($rounds rounds)..." >&2
    # The side-by-side figures, and those with goals of their own: the late-range export, the check after
    # the copy.
    "$build/$b" --benchmark_filter='SideBySide|BM_H263_|LateRange|ReadBackCheck' --benchmark_repetitions="$rounds" \
        --benchmark_format=json --benchmark_out="$out/$b.json" --benchmark_out_format=json >/dev/null 2>"$out/$b.err" ||
        { echo "$b failed:" >&2; cat "$out/$b.err" >&2; }
done
# The display figures without a peer: their own table, read from files the first loop does not see.
if [[ " ${benches[*]} " == *" bench_display_present "* ]]; then
    mkdir -p "$out/display"
    cmake --build "$build" -j3 --target bench_pacing_error >/dev/null
    echo "running the display figures ($rounds rounds)..." >&2
    "$build/bench_display_present" --benchmark_filter='Cell|FullScreen|ViewFrame' --benchmark_repetitions="$rounds" \
        --benchmark_out="$out/display/present.json" --benchmark_out_format=json >/dev/null 2>&1 ||
        echo "bench_display_present (cells) failed" >&2
    "$build/bench_pacing_error" --benchmark_repetitions="$rounds" \
        --benchmark_out="$out/display/pacing.json" --benchmark_out_format=json >/dev/null 2>&1 ||
        echo "bench_pacing_error failed" >&2
fi

# The real window under Xvfb: drawn frames a second with the threads' CPU shares and the peak RSS, each
# round in its own process (REEL_WINDOW_ROUNDS, default 3; REEL_WINDOW_BENCH=0 leaves it out).
if [ "${REEL_WINDOW_BENCH:-1}" != 0 ] && command -v xvfb-run >/dev/null; then
    mkdir -p "$out/window"
    cmake --build "$build" -j3 --target bench_window_shown_frames >/dev/null
    for round in $(seq "${REEL_WINDOW_ROUNDS:-3}"); do
        echo "running the window figures (round $round)..." >&2
        xvfb-run -a -s '-screen 0 1280x800x24' "$build/bench_window_shown_frames" \
            --benchmark_filter='-Capacity' \
            --benchmark_out="$out/window/round$round.json" --benchmark_out_format=json >/dev/null 2>&1 ||
            echo "bench_window_shown_frames failed in round $round" >&2
        # 16 D1 paced on 2 cores.
        taskset -c 0-1 xvfb-run -a -s '-screen 0 1280x800x24' "$build/bench_window_shown_frames" \
            --benchmark_filter='Window16D1' \
            --benchmark_out="$out/window/two$round.json" --benchmark_out_format=json >/dev/null 2>&1 ||
            echo "bench_window_shown_frames (2 cores) failed in round $round" >&2
        # Pinned to 3 cores: 32 D1 paced, and the decode capacity (unpaced) on 1, 2, 3 and all cores; the
        # pipeline takes one decode worker a core it may run on.
        taskset -c 0-2 xvfb-run -a -s '-screen 0 1280x800x24' "$build/bench_window_shown_frames" \
            --benchmark_filter='At576' \
            --benchmark_out="$out/window/pinned$round.json" --benchmark_out_format=json >/dev/null 2>&1 ||
            echo "bench_window_shown_frames (3 cores) failed in round $round" >&2
        for cores in 0 0-1 0-2 all; do
            pin=(taskset -c "$cores")
            [ "$cores" = all ] && pin=()
            "${pin[@]}" xvfb-run -a -s '-screen 0 1280x800x24' "$build/bench_window_shown_frames" \
                --benchmark_filter='Capacity' \
                --benchmark_out="$out/window/capacity-$cores-$round.json" --benchmark_out_format=json \
                >/dev/null 2>&1 || echo "bench_window_shown_frames (capacity, cores $cores) failed" >&2
        done
    done
fi

# The cells' fill after a jump in the real window under Xvfb: End and Home alternately, each timed until every
# cell shows its camera at the shown time (REEL_FILL_BENCH=0 leaves it out).
if [ "${REEL_FILL_BENCH:-1}" != 0 ] && command -v xvfb-run >/dev/null; then
    mkdir -p "$out/fill"
    cmake --build "$build" -j3 --target bench_window_fill_cells >/dev/null
    echo "running the cells' fill figures..." >&2
    xvfb-run -a -s '-screen 0 1280x800x24' "$build/bench_window_fill_cells" \
        --benchmark_out="$out/fill/fill.json" --benchmark_out_format=json >/dev/null 2>&1 ||
        echo "bench_window_fill_cells failed" >&2
fi

python3 - "$out" <<'PY'
import json, os, statistics, sys
rows = []
for name in sorted(os.listdir(sys.argv[1])):
    if not name.endswith(".json"):
        continue
    with open(os.path.join(sys.argv[1], name)) as f:
        try:
            runs = json.load(f)["benchmarks"]
        except (ValueError, KeyError):
            continue
    figures = {}
    for r in runs:
        if r.get("run_type") != "iteration" or "ours_per_s" not in r:
            continue
        if r.get("error_occurred"):
            continue
        fig = figures.setdefault(r["run_name"], {"ours": [], "peer": [], "ratio": [], "label": r.get("label", "")})
        fig["ours"].append(r["ours_per_s"])
        if "peer_per_s" in r:
            fig["peer"].append(r["peer_per_s"])
            fig["ratio"].append(r["ratio"])
    for run_name, fig in figures.items():
        unit, _, peer = fig["label"].partition("; peer: ")
        rows.append((run_name.replace("BM_", "").split("/iterations")[0], unit, fig, peer))

def mm(v, fmt):
    if not v:
        return "-"
    return (fmt % min(v)) + " / " + (fmt % statistics.median(v))

def rate(x):
    return "%.4g" % x

# The runs of one benchmark file that measured an iteration without an error (none when it cannot be read).
def iterations(path):
    try:
        with open(path) as f:
            runs = json.load(f)["benchmarks"]
    except (OSError, ValueError, KeyError):
        return []
    return [r for r in runs if r.get("run_type") == "iteration" and not r.get("error_occurred")]

# A least ratio more than 10 % under the next least comes from one noisy round: say which, and what the
# other rounds' least is, so that the median is read as the figure.
def noisy(v):
    if len(v) < 3:
        return ""
    order = sorted(range(len(v)), key=lambda k: v[k])
    low, next_low = v[order[0]], v[order[1]]
    if low < 0.9 * next_low:
        return "min from round %d alone (others >= %.2f)" % (order[0] + 1, next_low)
    return ""

print("%-46s %-11s %-23s %-23s %-13s %s" % ("figure", "unit", "ours min / median", "peer min / median",
                                             "ratio min/med", "peer"))
notes = []
for fig_name, unit, fig, peer in rows:
    ours = mm(fig["ours"], "%.4g")
    peers = mm(fig["peer"], "%.4g")
    ratio = mm(fig["ratio"], "%.2f")
    print("%-46s %-11s %-23s %-23s %-13s %s" % (fig_name, unit, ours, peers, ratio, peer))
    note = noisy(fig["ratio"])
    if note:
        notes.append("%s: %s" % (fig_name, note))
for n in notes:
    print("note: " + n)

# Reel-Cast export figures against their goals, min / median over the rounds: the whole export beside cp
# on both recordings, the late 5 s of 5 M records beside those of 0.1 M (ratio of the times), and the check
# of the finished file (its share of the export) where a benchmark of it is built.
reel_rows = {}
for name in sorted(os.listdir(sys.argv[1])):
    if not name.endswith(".json"):
        continue
    for r in iterations(os.path.join(sys.argv[1], name)):
        base = r["run_name"].split("/iterations")[0].replace("BM_", "")
        if base.startswith("SideBySide_ReelcastExportVsCp") and "ratio" in r:
            what = "small records" if "SmallRecords" in base else "0.5 GB sample"
            reel_rows.setdefault(("export / cp, %s (%.0f MB)" % (what, r.get("export_MB", 0)), "x", ">= 0.8"),
                                 []).append(r["ratio"])
        elif base.startswith("ReelcastExportLateRange") and "late_ratio" in r:
            # From/To through the dialog's driver, on a recording of many frame banks (/1) and of one (/0).
            kind = "one bank" if base.endswith("/0") else "banked"
            reel_rows.setdefault(("late 5 s: %.2g M records / %.2g M, %s" % (
                r.get("recording_records", 0) / 1e6, r.get("small_recording_records", 0) / 1e6, kind), "x",
                "<= 1.3"), []).append(r["late_ratio"])
            reel_rows.setdefault(("late 5 s of %.2g M records, %s, whole job" % (
                r.get("recording_records", 0) / 1e6, kind), "s", "-"), []).append(r["s_job"])
        elif base.startswith("ReelcastReadBackCheck") and "check_share" in r:
            # The check of the new file after the copy: its share of the export without it.
            what = "small records" if "SmallRecords" in base else "0.5 GB sample"
            reel_rows.setdefault(("read-back check / export, %s (%.3g M rec.)" % (what, r.get("records", 0) / 1e6),
                                  "x", "<= 0.1"), []).append(r["check_share"])
            reel_rows.setdefault(("read-back check, %s" % what, "s", "-"), []).append(r["s_check"])
if reel_rows:
    print()
    print("%-46s %-11s %-23s %s" % ("reel-cast export figure", "unit", "min / median", "goal"))
    for (name, unit, goal), v in reel_rows.items():
        print("%-46s %-11s %-23s %s" % (name, unit, mm(v, "%.4g"), goal))

# Display figures: min / median over the rounds against the target (mode 1 = fast YUV, 64 = RGB32;
# the last argument 0 = nearest neighbour, 1 = linear).
display = os.path.join(sys.argv[1], "display")
targets = {"BM_D1Into4x4Cell": ("ms", 0.3), "BM_1080pFullScreen": ("ms", 4.0), "BM_CifInto4x4Cell": ("ms", None),
           "BM_ViewFrame32D1": ("ms", None)}
scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
rows = {}
for name in ("present.json", "pacing.json"):
    for r in iterations(os.path.join(display, name)):
        base = r["run_name"].split("/")[0]
        if base == "BM_PacingError30fps":
            for counter, limit in (("median_ms", 1.0), ("p99_ms", 5.0)):
                rows.setdefault(("pacing error " + counter, "ms", limit), []).append(r[counter])
        elif base in targets:
            unit, limit = targets[base]
            rows.setdefault((r["run_name"] + " time", unit, limit), []).append(
                r["real_time"] * scale[r["time_unit"]])
            if "bytes_per_frame" in r:
                rows.setdefault((r["run_name"] + " bytes/frame", "bytes", None), []).append(r["bytes_per_frame"])
if rows:
    print()
    print("%-46s %-11s %-23s %s" % ("display figure", "unit", "min / median", "target"))
    for (name, unit, limit), v in rows.items():
        print("%-46s %-11s %-23s %s" % (name.replace("BM_", ""), unit, mm(v, "%.4g"),
                                        "-" if limit is None else "<= %g" % limit))
# Video export figures: the real-time factor per frame rate, the ratio to ffmpeg's xstack and the peak
# resident memory of one export, each min / median over the rounds against its target.
export_rows = {}
for r in iterations(os.path.join(sys.argv[1], "bench_video_export.json")):
    if "ours_per_s" not in r:
        continue
    fps = r["run_name"].split("/")[1]
    realtime = 2.0 if int(fps) <= 8 else 1.0
    for key, name, unit, target in (("ours_per_s", "x real time", "rec s/s", ">= %g" % realtime),
                                    ("ratio", "ratio to ffmpeg xstack", "x", ">= 0.8"),
                                    ("peak_rss_mb", "peak RSS", "MB", "<= 300"),
                                    ("peer_peak_rss_mb", "ffmpeg peak RSS", "MB", "-")):
        if key in r:
            export_rows.setdefault(("video export %s fps %s" % (fps, name), unit, target), []).append(r[key])
if export_rows:
    print()
    print("%-46s %-11s %-23s %s" % ("video export figure", "unit", "min / median", "target"))
    for (name, unit, target), v in export_rows.items():
        print("%-46s %-11s %-23s %s" % (name, unit, mm(v, "%.4g"), target))

# Window figures: min / median over the rounds (each its own process) of drawn frames a second against
# their targets, the CPU shares (1.0 = one core) and peak RSS. A paced figure plays at the recorded rate,
# so its target is that rate (less 1 %); the unpaced decode capacity's is 1.5 times it (on 3 cores).
window = os.path.join(sys.argv[1], "window")
wrows = {}
if os.path.isdir(window):
    for name in sorted(os.listdir(window)):
        for r in iterations(os.path.join(window, name)):
            if "shown_per_s" not in r:
                continue
            key = r["run_name"].split("/iterations")[0].replace("BM_", "")
            if r.get("label"):
                key += " " + r["label"]
            fig = wrows.setdefault(key, {"recorded": r.get("recorded_per_s", 0)})
            for counter in ("shown_per_s", "video_cpu", "decode_cpu", "decode_cpu_most", "ui_cpu",
                            "process_cpu", "video_ms_per_frame", "peak_rss_mib"):
                if counter in r:
                    fig.setdefault(counter, []).append(r[counter])
if wrows:
    print()
    print("%-30s %-19s %-13s %-13s %-13s %-13s %-13s %-15s %-13s %s" % (
        "window figure", "drawn/s min / med", "video cpu", "decode cpu", "busiest dec.", "UI cpu",
        "process cpu", "video ms/frame", "peak RSS MiB", "target"))
    # Paced: the recorded rate, less 1 %; unpaced: 1.5 times the recorded rate on 3 cores.
    def target(key, fig):
        if "unpaced" in key:
            return ">= %g drawn/s on 3 cores" % (1.5 * fig["recorded"]) if " on 3 cores" in key else "-"
        return ">= %d drawn/s" % int(0.99 * fig["recorded"]) + (" on 2 cores" if " on 2 cores" in key else "")
    for key, fig in wrows.items():
        print("%-30s %-19s %-13s %-13s %-13s %-13s %-13s %-15s %-13s %s" % (
            key, mm(fig.get("shown_per_s", []), "%.0f"), mm(fig.get("video_cpu", []), "%.2f"),
            mm(fig.get("decode_cpu", []), "%.2f"), mm(fig.get("decode_cpu_most", []), "%.2f"),
            mm(fig.get("ui_cpu", []), "%.2f"), mm(fig.get("process_cpu", []), "%.2f"),
            mm(fig.get("video_ms_per_frame", []), "%.3f"), mm(fig.get("peak_rss_mib", []), "%.0f"),
            target(key, fig)))
# The cells' fill: mean and slowest jump against the target, with the load the machine had.
fill_runs = iterations(os.path.join(sys.argv[1], "fill", "fill.json"))
fill_targets = {"BM_FillCells/4": ("4 CIF cameras", 300.0), "BM_FillCells/32": ("32 D1 H.264 cameras", 1500.0)}
printed = False
for r in fill_runs:
    base = "/".join(r["run_name"].split("/")[:2])
    if base not in fill_targets:
        continue
    if not printed:
        print()
        print("%-46s %-11s %-23s %-10s %s" % ("cells filled after a jump", "unit", "mean / slowest", "load", "target"))
        printed = True
    name, limit = fill_targets[base]
    mean = r["real_time"] * scale[r["time_unit"]]
    print("%-46s %-11s %-23s %-10.1f <= %g" % (name, "ms", "%.4g / %.4g" % (mean, r.get("slowest_s", 0) * 1000.0),
                                            r.get("load_avg_1min", 0), limit))
PY

# Peak RSS of the real program playing 32 / 16 / 1 D1 H.264 cameras (min / median over the rounds).
if [ "$peak_rss" = 1 ]; then
    echo "running the real program's peak RSS ($rounds rounds)..." >&2
    echo
    REEL_BUILD_DIR=$build "$root/bench/peak_rss.sh" "$rounds" || echo "peak RSS failed" >&2
fi
