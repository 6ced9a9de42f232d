#!/usr/bin/env bash
# Builds the fuzzers with clang (AddressSanitizer and UndefinedBehaviorSanitizer) in
# build-fuzz and runs one of them for long, at low priority, from its seed corpus plus what
# earlier runs found (kept in build-fuzz/corpus/<name>). A crash leaves its input in
# build-fuzz/findings/ and ends with a non-zero status.
#   scripts/fuzz.sh                      lists the targets
#   scripts/fuzz.sh <name> [runs] [jobs] runs fuzz_<name> for `runs` executions (default
#                                        10 000 000), in `jobs` processes (default 1)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh --tests
targets=$(sed -n 's/^set(SOLVANE_FUZZ_TARGETS \(.*\))$/\1/p' fuzz/targets.cmake)
if (($# == 0)); then
  echo "Fuzz targets: $targets"
  exit 0
fi
name=$1
runs=${2:-10000000}
jobs=${3:-1}
[[ " $targets " == *" $name "* ]] || { echo "No fuzz target named $name (targets: $targets)" >&2; exit 2; }

cmake --preset build-fuzz >/dev/null
nice -n 19 cmake --build build-fuzz --parallel "$(nproc)" --target "fuzz_$name"

mkdir -p "build-fuzz/corpus/$name" build-fuzz/findings
cd build-fuzz
# Each job runs its share of the executions (its output in build-fuzz/fuzz-<n>.log);
# -print_final_stats gives the figures. libFuzzer's time limit is wall-clock time: at the
# lowest priority on a busy machine a run of microseconds can wait for many seconds, so
# the limit is a minute (every target runs in well under a millisecond).
parallel=()
((jobs > 1)) && parallel=(-jobs="$jobs" -workers="$jobs")
exec nice -n 19 "./fuzz/fuzz_$name" -runs=$((runs / jobs)) "${parallel[@]}" -timeout=60 -rss_limit_mb=2048 \
     -print_final_stats=1 -artifact_prefix=findings/ "corpus/$name" "../fuzz/corpus/$name"
