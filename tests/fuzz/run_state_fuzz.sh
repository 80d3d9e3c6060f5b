#!/usr/bin/env bash
# Builds the state block fuzzer (clang-14, libFuzzer, ASan+UBSan) in
# build-fuzz-state/ and runs it for SECONDS seconds from the seed corpus.
# Exits non-zero if the fuzzer finds a crash, a leak or a sanitizer report.
#
#   tests/fuzz/run_state_fuzz.sh SECONDS
set -euo pipefail

seconds="${1:?usage: run_state_fuzz.sh SECONDS}"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${VK7R_STATE_FUZZ_BUILD_DIR:-$root/build-fuzz-state}"
jobs="$(nproc)"

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -gline-tables-only"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
    -DVK7R_BUILD_TESTS=OFF -DVK7R_BUILD_BENCHMARKS=OFF -DVK7R_BUILD_STATE_FUZZER=ON > /dev/null
cmake --build "$build" --target state_fuzzer -j "$jobs" > /dev/null

# New inputs go to a scratch corpus; the seeds in the repository stay as they are.
work="$build/corpus"
artifacts="$build/artifacts"
mkdir -p "$work" "$artifacts"

# The fuzzer makes its scratch preset folder under TMPDIR, never in a home.
export TMPDIR="$build/tmp"
mkdir -p "$TMPDIR"

"$build/state_fuzzer" \
    -max_total_time="$seconds" \
    -max_len=4096 \
    -timeout=10 \
    -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/" \
    -print_final_stats=1 \
    "$work" "$here/state_corpus"
