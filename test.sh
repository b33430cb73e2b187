#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRALLION_SANITIZE=ON -DRALLION_TESTS=ON
cmake --build build-test --parallel "$jobs"
# ctest gives every test a simulated clock file of its own. Most tests spend
# their time waiting on peers and timers, so twice as many run as there are
# cores (scripts/stress-tests.sh runs the suite the same way on two busy cores).
ctest --test-dir build-test --output-on-failure --parallel "$((jobs * 2))" "$@"
