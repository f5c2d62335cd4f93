#!/usr/bin/env bash
# Builds and runs every test: the normal build, the AddressSanitizer +
# UndefinedBehaviorSanitizer build, and bounded fuzz runs of the parsers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT

echo "== normal build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure | tee -a "$summary"

echo "== sanitizer build (ASan + UBSan)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
# The sanitizers make every run several times slower: the crash test kills
# fewer runs here (the normal build above kills 240 backtests and 40 paper
# runs).
VELMORA_CRASH_KILLS=${VELMORA_CRASH_KILLS:-120} VELMORA_CRASH_PAPER_KILLS=${VELMORA_CRASH_PAPER_KILLS:-20} \
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan -j"$jobs" --output-on-failure | tee -a "$summary"

if [ -x fuzz/run.sh ]; then
  echo "== fuzz (bounded)"
  fuzz/run.sh
fi

# One closing line over both test builds (the fuzz runs fail the script on any finding).
total=$(grep -Eo 'tests failed out of [0-9]+' "$summary" | awk '{s+=$NF} END {print s+0}')
failed=$(grep -Eo '[0-9]+ tests failed out of' "$summary" | awk '{s+=$1} END {print s+0}')
echo "tests: $((total - failed)) passed, $failed failed"
