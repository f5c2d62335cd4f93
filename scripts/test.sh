#!/usr/bin/env bash
# Builds and runs every test: the normal build, the AddressSanitizer +
# UndefinedBehaviorSanitizer build, and bounded fuzz runs of the parsers.
#
# Each build folder (build/, build-asan/) is configured with every option its
# tests rely on, so that a folder another command configured otherwise (say
# with the tests off) is set right again. A build whose ctest runs no test
# fails the script, as does any failing test.
#
#   JOBS  parallel jobs for building and testing (default: the number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=${JOBS:-$(nproc)}
logs=()
trap 'rm -f "${logs[@]}"' EXIT
counts=()

# run_tests NAME DIR [ENV=VALUE...]: the tests of one build; records the count.
run_tests() {
  local name=$1 dir=$2 log count
  shift 2
  log=$(mktemp)
  logs+=("$log")
  env "$@" ctest --test-dir "$dir" -j"$jobs" --output-on-failure --no-tests=error | tee "$log"
  count=$(grep -Eo 'tests failed out of [0-9]+' "$log" | awk '{print $NF}' | tail -1)
  if [ -z "$count" ] || [ "$count" -eq 0 ]; then
    echo "!! $name: no test ran in $dir" >&2
    exit 1
  fi
  counts+=("$name $count")
}

echo "== normal build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=OFF -DVELMORA_TESTS=ON \
  -DVELMORA_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
run_tests "normal build" build

echo "== sanitizer build (ASan + UBSan)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_TESTS=ON \
  -DVELMORA_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
# The sanitizers make every run several times slower: the crash test kills
# fewer runs here (the normal build above kills 240 backtests and 40 paper
# runs).
run_tests "sanitizer build" build-asan \
  VELMORA_CRASH_KILLS="${VELMORA_CRASH_KILLS:-120}" VELMORA_CRASH_PAPER_KILLS="${VELMORA_CRASH_PAPER_KILLS:-20}" \
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

if [ -x fuzz/run.sh ]; then
  echo "== fuzz (bounded)"
  fuzz/run.sh
fi

# One closing line over both test builds; a failing test or fuzz run has
# ended the script before it.
total=0
for c in "${counts[@]}"; do total=$((total + ${c##* })); done
echo "tests: $total passed, 0 failed (${counts[0]}, ${counts[1]})"
