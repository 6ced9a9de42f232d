#!/usr/bin/env bash
# Builds everything with warnings as errors, the unit tests a second time under
# AddressSanitizer and UndefinedBehaviorSanitizer, the tests of shared state and threads
# under ThreadSanitizer, and the fuzzers with clang; then runs every test (each fuzzer for a
# few seconds); ends with CTest's summary.
#   scripts/test.sh [ctest arguments...]     e.g. scripts/test.sh -L unit
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh --tests
source scripts/compiler-cache.sh
jobs=$(nproc)

cmake -S . -B build-sanitize -DSOLVANE_SANITIZE=ON -DSOLVANE_GUI=OFF -DSOLVANE_BENCH=OFF -DSOLVANE_WERROR=ON \
      -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-sanitize --parallel "$jobs" --target unit_tests framework_tests

cmake -S . -B build-tsan -DSOLVANE_SANITIZE_THREAD=ON -DSOLVANE_GUI=OFF -DSOLVANE_BENCH=OFF -DSOLVANE_WERROR=ON \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-tsan --parallel "$jobs" --target concurrency_tests

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DSOLVANE_FUZZ=ON -DSOLVANE_GUI=OFF -DSOLVANE_TESTS=OFF \
      -DSOLVANE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --parallel "$jobs" --target fuzzers

cmake -S . -B build -DSOLVANE_WERROR=ON -DSOLVANE_TESTS=ON -DSOLVANE_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DSOLVANE_SANITIZED_UNIT_TESTS="$PWD/build-sanitize/tests/unit_tests" \
      -DFRAMEWORK_SANITIZED_TESTS="$PWD/build-sanitize/framework/tests/framework_tests" \
      -DSOLVANE_TSAN_TESTS="$PWD/build-tsan/tests/concurrency_tests" \
      -DSOLVANE_FUZZERS_DIR="$PWD/build-fuzz/fuzz" >/dev/null
cmake --build build --parallel "$jobs"

cd build
ctest --output-on-failure --timeout 600 "$@"
