#!/usr/bin/env bash
# Builds the LstmModel loader fuzzer (clang-14, libFuzzer, ASan+UBSan) in
# build-fuzz/ and runs it for SECONDS seconds from the seed corpus.
# Exits non-zero if the fuzzer finds a crash, a leak or a sanitizer report.
#
#   tests/fuzz/run_fuzz.sh SECONDS
set -euo pipefail

seconds="${1:?usage: run_fuzz.sh SECONDS}"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${VK7R_FUZZ_BUILD_DIR:-$root/build-fuzz}"

CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -G Ninja > /dev/null
cmake --build "$build" --target lstm_load_fuzzer > /dev/null

# New inputs go to a scratch corpus; the seeds in the repository stay as they are.
work="$build/corpus"
artifacts="$build/artifacts"
mkdir -p "$work" "$artifacts"

"$build/lstm_load_fuzzer" \
    -max_total_time="$seconds" \
    -max_len=65536 \
    -timeout=10 \
    -rss_limit_mb=2048 \
    -dict="$here/lstm_model.dict" \
    -artifact_prefix="$artifacts/" \
    -print_final_stats=1 \
    "$work" "$here/lstm_corpus"
