#!/usr/bin/env bash
# Builds VK7R.vst3 in Release and installs it into ~/.vst3, where VST3 hosts
# on Linux look for plug-ins.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VK7R_BUILD_DIR:-$root/build-release}"

"$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVK7R_BUILD_TESTS=OFF -DVK7R_BUILD_BENCHMARKS=OFF
cmake --build "$build" --target VK7R_VST3

bundle="$build/VK7R_artefacts/Release/VST3/VK7R.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/VK7R.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/VK7R.vst3"
