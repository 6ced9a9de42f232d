#!/usr/bin/env bash
# Builds the client and runs it. With --demo, first starts the local demonstration
# server and gives the client a fresh, private configuration so the whole first-launch
# road can be seen on one machine.
#   scripts/run.sh           build, then run build/solvane
#   scripts/run.sh --demo    the same, against the demonstration server
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)" --target solvane

exec build/solvane
