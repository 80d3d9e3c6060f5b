#!/usr/bin/env bash
# Installs every Debian package that building, testing and training need.
# Run as root on Debian 12 (or with sudo available).
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libfreetype-dev zlib1g-dev libasound2-dev libflac-dev libvorbis-dev libjpeg-dev libpng-dev
    libgtest-dev libbenchmark-dev nlohmann-json3-dev juce-modules-source
    fonts-dejavu-core fonts-b612 xvfb xauth
    clang-14 libclang-rt-14-dev valgrind
    python3 python3-numpy python3-scipy python3-pil python3-torch python3-matplotlib libopenblas0-openmp
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
