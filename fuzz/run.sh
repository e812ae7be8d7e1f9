#!/usr/bin/env bash
# Builds the fuzz targets (clang 14, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each of them for a given time, one after the other.
#
#   fuzz/run.sh [SECONDS] [TARGET...]      default: 60 seconds, every target
#
# Each target starts from the seed corpus (rebuilt from the tests' builders) and from what
# earlier runs on this machine added to build/fuzz/corpus/<target>. Inputs that crash, hang or
# allocate without bound are written to build/fuzz/findings/<target>/; the script then fails.
# FUZZ_BUILD=<folder> chooses another build folder; FUZZ_JOBS=<n> sets the build's parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${1:-60}
shift || true
build=${FUZZ_BUILD:-$root/build/fuzz}
jobs=${FUZZ_JOBS:-2}

cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$src" .cpp)")
  done
fi

rm -rf "$build/seeds"
"$build/make_corpus" "$build/seeds"

dict_for() {
  case "$1" in
    id3v1_*) echo fuzz/dict/id3v1.dict ;;
    mpeg_*) echo fuzz/dict/mpeg.dict ;;
    *) echo fuzz/dict/id3v2.dict ;;
  esac
}

failed=()
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t
  findings=$build/findings/$t
  scratch=$(mktemp -d)
  mkdir -p "$corpus" "$findings"
  echo "== $t: ${seconds}s"
  # A single allocation above 64 MB from inputs of at most 16 KB is a finding, and so is an
  # input that takes more than 10 seconds. The writers' scratch files go to a folder of
  # their own, removed afterwards.
  if TMPDIR=$scratch "$build/$t" "$corpus" "$build/seeds/$t" \
      -dict="$(dict_for "$t")" -max_total_time="$seconds" -max_len=16384 \
      -malloc_limit_mb=64 -rss_limit_mb=2048 -timeout=10 \
      -artifact_prefix="$findings/" -print_final_stats=1 2>"$build/$t.log"; then
    grep -E '^stat::number_of_executed_units|^Done' "$build/$t.log" || true
  else
    failed+=("$t")
    tail -n 60 "$build/$t.log"
  fi
  rm -rf "$scratch"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs in $build/findings/)" >&2
  exit 1
fi
echo "no findings"
