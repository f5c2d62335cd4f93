#!/usr/bin/env bash
# The pinned backtest and paper run (tests/e2e/expected/): checks them, or with
# --update regenerates them from this build, for review with git diff.
#
#   scripts/pin-runs.sh            build, run, compare with the checked-in files
#   scripts/pin-runs.sh --update   build, run, write the checked-in files
#
#   BUILD_DIR  the build directory (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
case "${1:-}" in
  "" | --check) update= ;;
  --update) update=1 ;;
  *) echo "usage: $0 [--update]" >&2; exit 2 ;;
esac

cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target e2e_tests
if [ -n "$update" ]; then
  VELMORA_PIN_UPDATE=1 "$build/bin/e2e_tests" --gtest_filter='PinnedRuns.*'
  # Then the check, so that what was written is also what a run gives.
  "$build/bin/e2e_tests" --gtest_filter='PinnedRuns.*'
  git status --short -- tests/e2e/expected
  git diff --stat -- tests/e2e/expected || true
else
  "$build/bin/e2e_tests" --gtest_filter='PinnedRuns.*'
fi
