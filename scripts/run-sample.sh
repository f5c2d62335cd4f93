#!/usr/bin/env bash
# Installs what is missing, builds velmora and runs a backtest of the bundled
# sample plan on the bundled sample data, in a fresh run directory.
#
# The build folder build-release/ is this script's own: it sets every option
# it relies on, and scripts/test.sh never builds there (nor this script in
# the test builds' folders).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVELMORA_SANITIZE=OFF -DVELMORA_TESTS=OFF \
  -DVELMORA_BENCH=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target velmora user_strategy
build-release/bin/velmora backtest "$@"
