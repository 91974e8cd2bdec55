#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: does nothing when all are present.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang python3 tzdata
    libgtest-dev libgmock-dev libbenchmark-dev
    libssl-dev libboost-dev libboost-locale-dev libjpeg62-turbo-dev
    libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
    libsdl2-dev qt6-base-dev libx11-dev
    ffmpeg libjpeg-turbo-progs sox imagemagick
    xvfb xauth x11-utils xdotool openbox poppler-utils fonts-dejavu-core libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
