#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console.
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRALLION_TESTS=OFF
cmake --build build --parallel "$jobs"

# The console keeps its files (client list, logs, trace) in its program folder:
# RALLION_HOME when set, else the folder of the program.
exec build/console/Rallion "$@"
