#!/usr/bin/env bash
# Line coverage of the tag library reached by the fuzz corpus: builds the targets with
# source-based coverage, runs each once over its seed corpus and whatever fuzz/run.sh added to
# build/fuzz/corpus, and prints llvm-cov's report for tags/.
#
#   fuzz/coverage.sh
#
# FUZZ_BUILD=<folder> names the folder that fuzz/run.sh used (its corpus is read from there).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build=${FUZZ_BUILD:-$root/build/fuzz}
cov=$build-coverage
jobs=${FUZZ_JOBS:-2}

cmake -S fuzz -B "$cov" -DCMAKE_CXX_COMPILER=clang++-14 -DFUZZ_COVERAGE=ON >/dev/null
cmake --build "$cov" -j"$jobs" >/dev/null
rm -rf "$cov/seeds" "$cov/profiles"
"$cov/make_corpus" "$cov/seeds"
mkdir -p "$cov/profiles"

objects=()
scratch=$(mktemp -d)
for src in fuzz/*_fuzz.cpp; do
  t=$(basename "$src" .cpp)
  dirs=("$cov/seeds/$t")
  [ -d "$build/corpus/$t" ] && dirs+=("$build/corpus/$t")
  LLVM_PROFILE_FILE="$cov/profiles/$t.profraw" TMPDIR=$scratch \
    "$cov/$t" -runs=0 "${dirs[@]}" >/dev/null 2>&1
  objects+=(-object "$cov/$t")
done
rm -rf "$scratch"

llvm-profdata-14 merge -sparse "$cov"/profiles/*.profraw -o "$cov/fuzz.profdata"
llvm-cov-14 report "${objects[@]:1}" -instr-profile="$cov/fuzz.profdata" \
  "$root"/tags/*.cpp
