#!/usr/bin/env bash
# Builds the state block fuzzer (clang-14, libFuzzer, ASan+UBSan) in
# build-fuzz-state/ and runs it for SECONDS seconds from the seed corpus
# (raw blocks, and recipes that the fuzzer expands into blocks of up to 16 MB).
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
# Its preset box is a window component: keep it off any X server that happens
# to be running (a display nothing listens on).
export DISPLAY=:65535

# Limits that a costly block trips: the processor alone takes about 460 MB
# (its models), the largest block the state check accepts restores in well
# under a second even here, and no accepted block makes a single allocation
# of more than a few megabytes. A block that makes the reader reserve or loop
# far beyond its size fails the run (a 1 MB block whose trees claim a million
# children reserves 12 MB at once; 200,000 property names take seconds).
"$build/state_fuzzer" \
    -max_total_time="$seconds" \
    -max_len=4096 \
    -timeout=3 \
    -rss_limit_mb=1024 \
    -malloc_limit_mb=8 \
    -artifact_prefix="$artifacts/" \
    -print_final_stats=1 \
    "$work" "$here/state_corpus"
