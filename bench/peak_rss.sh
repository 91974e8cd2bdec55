#!/usr/bin/env bash
# Peak resident memory (VmHWM) of the real program playing a sample: Xvfb with openbox, the program started
# with -autoplay on a fresh user's settings, VmHWM read just before it is closed.
#   bench/peak_rss.sh [rounds]   (default 3; REEL_BUILD_DIR picks the build folder, REEL_RSS_CASES the
#                                 camera counts, default "32 16 1"; REEL_RSS_SECONDS the play time, default 8)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${REEL_BUILD_DIR:-$root/build}
rounds=${1:-3}
read -r -a cases <<<"${REEL_RSS_CASES:-32 16 1}"
play=${REEL_RSS_SECONDS:-8}

work=$(mktemp -d)
xpid=""
cleanup() {
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xpid=$!
exec 3>&-
for _ in $(seq 100); do
    [ -s "$work/displayfd" ] && break
    sleep 0.1
done
display=":$(tr -d '\n' <"$work/displayfd")"
DISPLAY=$display openbox >/dev/null 2>&1 &
wmpid=$!

# The samples take a while to make: kept in the build folder for the next run.
samples=$build/rss-samples
mkdir -p "$samples"
for n in "${cases[@]}"; do
    [ -s "$samples/d1_$n.zvd" ] ||
        "$build/make-sample" --out "$samples/d1_$n.zvd" --cameras "$n" --size 704x576 --fps 30 --codec h264 \
            --seconds 10 --audio none >/dev/null
done

printf '%-34s %s\n' "peak RSS, real program" "min / median MB"
for n in "${cases[@]}"; do
    values=()
    for _ in $(seq "$rounds"); do
        home="$work/home"
        rm -rf "$home" && mkdir -p "$home"
        DISPLAY=$display QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=$home \
            "$build/ReelRunner" "$samples/d1_$n.zvd" -autoplay >/dev/null 2>&1 &
        pid=$!
        sleep "$play"
        kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        values+=("$kb")
    done
    python3 - "$n" "${values[@]}" <<'PY'
import statistics, sys
n, kb = sys.argv[1], [int(v) for v in sys.argv[2:] if int(v) > 0]
if not kb:
    print("%-34s %s" % ("%s D1 H.264 cameras" % n, "failed"))
else:
    print("%-34s %.0f / %.0f" % ("%s D1 H.264 cameras" % n, min(kb) / 1024, statistics.median(kb) / 1024))
PY
done
kill "$wmpid" 2>/dev/null || true
