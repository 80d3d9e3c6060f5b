#!/usr/bin/env bash
# Instructions per sample of LstmModel::process (plain 1-input network), for
# every code path this CPU offers, counted by callgrind.
#
#   bench/callgrind_lstm.sh [BUILD_DIR]     (default: build-lstm-bench)
#
# Builds bench/lstm stand-alone (Release, baseline x86-64 flags) into
# BUILD_DIR, then runs the driver under callgrind once per path with
# collection switched on only inside LstmModel::process.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-lstm-bench}"
blocks=16          # 16 x 512 samples per run
samples=$((blocks * 512))

cmake -S "$root/bench/lstm" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" --target lstm_callgrind_driver bench_lstm > /dev/null

compiler="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")"
echo "CPU:$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-), compiler: $("$compiler" --version | head -n1)"

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

for path in avx2 sse2 scalar; do
    if ! "$build/lstm_callgrind_driver" "$path" 1 > /dev/null 2>&1; then
        echo "$path: not available on this CPU"
        continue
    fi
    valgrind --tool=callgrind --callgrind-out-file="$out/$path.out" \
        --toggle-collect='LstmModel::process(*' \
        "$build/lstm_callgrind_driver" "$path" "$blocks" > /dev/null 2> "$out/$path.log"
    total="$(grep -E '^summary:|^totals:' "$out/$path.out" | head -n1 | awk '{print $2}')"
    awk -v p="$path" -v t="$total" -v n="$samples" \
        'BEGIN { printf "%-6s %10.1f instructions per sample (%d samples, %d instructions)\n", p, t / n, n, t }'
done
