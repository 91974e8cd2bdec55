#!/usr/bin/env bash
# Builds and starts the player on CLIP (or on the sample clip the build generates).
set -euo pipefail
cd "$(dirname "$0")"
echo "The player window is not built yet: only the libraries and their tests exist (./test.sh)." >&2
echo "The build writes a sample clip, build/samples/demo.zvd (tools/make-sample), for it to open." >&2
exit 1
