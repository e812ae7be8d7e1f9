#!/usr/bin/env bash
# Installs what the build needs, builds Liedwerk twice (optimised, and with AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs every test in both builds, fuzzes, then cross-builds
# the library, liedtags.exe and their tests for Windows and runs them under wine.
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

# Windows: the library, liedtags.exe and the library and command-line tests cross-built with
# MinGW-w64 and run under wine, in a wine prefix of the build folder's own (set up by the first
# test) with wine's messages off; console programs need no display. The window is not built:
# there is no Qt for Windows here.
cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/windows -j"$jobs"
env -u DISPLAY -u WAYLAND_DISPLAY ctest --test-dir build/windows --output-on-failure -j"$jobs"
# The two systems' tools on the same real MP3 files: the same JSON, playlists and written bytes.
bash scripts/compare-windows.sh build/release build/windows
