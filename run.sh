#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console.
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRALLION_TESTS=OFF
cmake --build build --parallel "$jobs"

if [ -x build/console/Rallion ]; then
  exec build/console/Rallion "$@"
fi
echo "Built the libraries:"
find build -maxdepth 2 -name 'librln_*.a' -printf '  %f\n' | sort
echo "The console program Rallion is not part of the build yet."
