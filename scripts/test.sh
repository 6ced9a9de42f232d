#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test; ends with CTest's summary.
#   scripts/test.sh [ctest arguments...]     e.g. scripts/test.sh -L unit
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh --tests
cmake -S . -B build -DSOLVANE_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)"
cd build
ctest --output-on-failure --timeout 600 "$@"
