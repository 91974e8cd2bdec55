#!/usr/bin/env bash
# Builds the player and starts it on CLIP, or on the sample clip the build generates
# (build/samples/demo.zvd), playing at once.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh >/dev/null
export CCACHE_BASEDIR="$PWD"
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build build -j "$(nproc)" --target ReelRunner demo-sample
clip="${1:-build/samples/demo.zvd}"
exec build/ReelRunner "$clip" -autoplay
