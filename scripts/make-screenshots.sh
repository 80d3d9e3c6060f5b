#!/usr/bin/env bash
# Renders the plug-in's window into docs/editor-full.png (999 x 848) and
# docs/editor-default.png (549 x 466, the size it first opens at), without a
# display. Run again whenever the panel images change.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VK7R_BUILD_DIR:-$root/build}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vk7r_screenshot -j "$(nproc)"
"$(find "$build" -type f -name vk7r_screenshot -perm -u+x | head -n 1)" "$root/docs"
