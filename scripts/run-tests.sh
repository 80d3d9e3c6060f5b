#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the unit tests under
# AddressSanitizer, short fuzz runs of the model loader and of the state block,
# the training pipeline's checks, the editor tests in a Debug build under the
# sanitizers, and (last) every CTest test of the Release build, including the
# VST3 host tests (which open the editor on a private Xvfb display of their own).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VK7R_BUILD_DIR:-$root/build-tests}"
jobs="$(nproc)"

"$root/scripts/install-deps.sh"

echo "== Release build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$jobs"

echo "== Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVK7R_PURE_ONLY=ON \
      -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all"
cmake --build "$build-asan" -j "$jobs"
"$build-asan/tests/unit/vk7r_unit_tests" --gtest_brief=1

if [ -x "$root/tests/fuzz/run_fuzz.sh" ]; then
    echo "== Fuzzing the model loader"
    "$root/tests/fuzz/run_fuzz.sh" "${VK7R_FUZZ_SECONDS:-60}"
fi

if [ -x "$root/tests/fuzz/run_state_fuzz.sh" ]; then
    echo "== Fuzzing the state block and preset loading"
    "$root/tests/fuzz/run_state_fuzz.sh" "${VK7R_FUZZ_SECONDS:-60}"
fi

echo "== Panel images (sizes, frames, seam-free strips)"
/usr/bin/python3 "$root/tools/art/check_art.py" "$root/resources/images"

echo "== Editor tests in a Debug build under AddressSanitizer and UndefinedBehaviorSanitizer (JUCE's own assertions fail the tests)"
# Only what the editor tests need, lightly optimised, without debug info. The
# sanitizers catch a window, preset box or manager used after a host deleted
# it (for example while a file chooser's modal loop ran), and leaks.
cmake -S "$root" -B "$build-debug" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVK7R_BUILD_BENCHMARKS=OFF \
      -DCMAKE_CXX_FLAGS="-DJUCE_LOG_ASSERTIONS=1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all" \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1"
cmake --build "$build-debug" -j "$jobs" --target vk7r_editor_tests
(cd "$build-debug" && ctest -R '^vk7r_editor_tests$' --output-on-failure)

echo "== CTest"
cd "$build"
ctest --output-on-failure -j "$jobs"
