#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and once more in Release, runs every test, then builds the fuzz
# targets with clang and runs each over its seed corpus.
#   TESK_TSAN=0    skips the ThreadSanitizer build of the concurrency tests
#   TESK_NO_FUZZ=1 skips the fuzz build
#   TESK_RELEASE=0 skips the Release build of every target
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh

# Includes follow the layer list before anything is built.
bash scripts/check_layers.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESK_SANITIZE=address,undefined \
      -DTESK_BENCH=ON
cmake --build build/asan -j "$jobs"

# Every target also builds optimised (-O3), where the compiler sees warnings that the
# debug build does not; nothing of it runs here.
if [ "${TESK_RELEASE:-1}" = 1 ]; then
  cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESK_BENCH=ON
  cmake --build build/rel -j "$jobs"
fi

if [ "${TESK_TSAN:-1}" = 1 ]; then
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESK_SANITIZE=thread \
        -DTESK_BENCH=OFF
  cmake --build build/tsan -j "$jobs" --target tesk_concurrency_tests
  TSAN_OPTIONS="suppressions=$root/scripts/tsan.supp ${TSAN_OPTIONS:-}" \
    ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L concurrency
fi

# The driver libraries and the camera code under clang's thread-safety analysis: an
# access that breaks the annotated locking fails to compile.
CC=clang CXX=clang++ cmake -S . -B build/clang-tsa -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DTESK_BENCH=OFF -DCMAKE_CXX_FLAGS="-Wthread-safety"
cmake --build build/clang-tsa -j "$jobs" --target Darv_Tarn Darv_Welk Darv_Quor tesk_camera

if [ "${TESK_NO_FUZZ:-0}" != 1 ]; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTESK_FUZZ=ON -DTESK_BENCH=OFF
  cmake --build build/fuzz -j "$jobs" --target tesk_fuzz_targets
  ctest --test-dir build/fuzz --output-on-failure -j "$jobs" -L fuzz
fi

# The main suite runs last so that its summary closes the output.
ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 600
