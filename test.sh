#!/usr/bin/env bash
# Builds everything and runs every test.
#   ./test.sh            optimised build in build/
#   ./test.sh --sanitize the unit tests under AddressSanitizer and UBSan, in build-asan/
#   ./test.sh --tsan     the unit tests under ThreadSanitizer, in build-tsan/
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh

dir=build
opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
case "${1:-}" in
    --sanitize) dir=build-asan; opts=(-DCMAKE_BUILD_TYPE=Debug -DREEL_SANITIZE=address) ;;
    --tsan) dir=build-tsan; opts=(-DCMAKE_BUILD_TYPE=Debug -DREEL_SANITIZE=thread) ;;
    "") ;;
    *) echo "usage: $0 [--sanitize|--tsan]" >&2; exit 2 ;;
esac

jobs=$(nproc)
cmake -S . -B "$dir" -G Ninja "${opts[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
