#!/usr/bin/env bash
# Builds everything with warnings as errors, the unit tests a second time under
# AddressSanitizer and UndefinedBehaviorSanitizer, the tests of shared state and threads
# under ThreadSanitizer, and the fuzzers with clang; then runs every test (each fuzzer for a
# few seconds), as many at a time as the machine has cores (each GUI test has a display
# server, a D-Bus session, a home folder and ports of its own); ends with CTest's summary.
#   scripts/test.sh [ctest arguments...]     e.g. scripts/test.sh -L unit
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh --tests
source scripts/compiler-cache.sh
jobs=$(nproc)

# The four trees and their options are CMakePresets.json's.
for tree in build-sanitize build-tsan build-fuzz build; do
  cmake --preset "$tree" >/dev/null
  cmake --build --preset "$tree" --parallel "$jobs"
done

ctest --preset build --parallel "$jobs" "$@"
