#!/usr/bin/env bash
# Installs what is missing, builds velmora and runs a backtest of the bundled
# sample plan on the bundled sample data, in a fresh run directory.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target velmora user_strategy
build/bin/velmora backtest "$@"
