#!/usr/bin/env bash
# Installs what the build needs, builds Liedwerk twice (optimised, and with AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs every test in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$jobs"
ctest --test-dir build/release --output-on-failure -j"$jobs"

cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DLIEDWERK_SANITIZE=ON \
      -DLIEDWERK_WITH_BENCH=OFF >/dev/null
cmake --build build/sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j"$jobs"

# Fuzzing: every fuzz target for 60 seconds from its seed corpus; any crash, hang, unbounded
# allocation or broken round trip fails the run (the input is kept in build/fuzz/findings).
FUZZ_JOBS=$jobs bash fuzz/run.sh 60
