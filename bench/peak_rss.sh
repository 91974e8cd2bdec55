#!/usr/bin/env bash
# Peak resident memory (VmHWM) of the real program playing a sample: Xvfb with openbox, the program started
# with -autoplay on a fresh user's settings, VmHWM read just before it is closed.
#   bench/peak_rss.sh [rounds]   (default 3; REEL_BUILD_DIR picks the build folder, REEL_RSS_CASES the
#                                 camera counts, default "32 16 1"; REEL_RSS_SECONDS the play time, default 8)
# With REEL_RSS_MINUTES=M it then plays a longer 32 D1 clip (REEL_RSS_LONG_SECONDS long, default 180; made once,
# about 9 minutes of one core a minute of clip) for M minutes, Home and Play pressed whenever a play has had
# time to end, and prints the resident memory over the minutes: a leak shows as growth from minute to minute.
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

minutes=${REEL_RSS_MINUTES:-0}
if [ "$minutes" -gt 0 ]; then
    long=${REEL_RSS_LONG_SECONDS:-180}
    clip=$samples/d1_32_${long}s.zvd
    [ -s "$clip" ] ||
        "$build/make-sample" --out "$clip" --cameras 32 --size 704x576 --fps 30 --codec h264 --seconds "$long" \
            --audio none >/dev/null
    home="$work/home"
    rm -rf "$home" && mkdir -p "$home"
    DISPLAY=$display QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=$home \
        "$build/ReelRunner" "$clip" -autoplay >/dev/null 2>&1 &
    pid=$!
    samples_kb=()
    start=$SECONDS
    next_restart=$((start + long + 5))
    while [ $((SECONDS - start)) -lt $((minutes * 60)) ] && kill -0 "$pid" 2>/dev/null; do
        sleep 10
        samples_kb+=("$((SECONDS - start)):$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)")
        if [ "$SECONDS" -ge "$next_restart" ]; then
            # The play has ended (or is ending): back to the first frame and play again, as a user would.
            window=$(DISPLAY=$display xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
            if [ -n "$window" ]; then
                DISPLAY=$display xdotool windowactivate --sync "$window" key Home >/dev/null 2>&1
                sleep 1
                DISPLAY=$display xdotool key space >/dev/null 2>&1
            fi
            next_restart=$((SECONDS + long + 5))
        fi
    done
    hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    python3 - "$minutes" "$hwm" "${samples_kb[@]}" <<'PY'
import sys
minutes, hwm = int(sys.argv[1]), int(sys.argv[2])
points = [tuple(int(v) for v in s.split(":")) for s in sys.argv[3:]]
points = [(t, kb) for t, kb in points if kb > 0]
if not points:
    print("long play: failed")
    sys.exit(0)
print("resident memory over a %d-minute play of 32 D1 H.264, MB (most in each minute):" % minutes)
for m in range(minutes):
    inside = [kb for t, kb in points if m * 60 < t <= (m + 1) * 60]
    if inside:
        print("  minute %2d  %.0f" % (m + 1, max(inside) / 1024))
first = max(kb for t, kb in points if t <= 60)
last = max(kb for t, kb in points if t > (minutes - 1) * 60) if minutes > 1 else first
print("  peak %.0f MB; last minute against the first: %+.1f MB" % (hwm / 1024, (last - first) / 1024))
PY
fi
kill "$wmpid" 2>/dev/null || true
