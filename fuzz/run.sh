#!/usr/bin/env bash
# Builds every libFuzzer harness fuzz/*.cpp with clang++-14 (libFuzzer, ASan,
# UBSan) into build-fuzz/ and runs each for a bounded time. Fails when a
# harness does not build or any run finds a crash, a leak, undefined
# behaviour, a hang or a broken property.
#
#   FUZZ_SECONDS  seconds per harness (default 60)
#   FUZZ_CXX      compiler (default clang++-14)
#   FUZZ_ONLY     run only the harness of this name (e.g. plan_notation_fuzz)
#
# A harness names the sources it needs in comment lines of its own:
#   // fuzz-sources: src/core/value.cpp src/params/plan_notation.cpp ...
# Seeds are read from fuzz/corpus/<harness>/ (never written); the corpus
# that grows during runs lives in build-fuzz/corpus/<harness>/. An optional
# fuzz/<harness>.dict is passed as a libFuzzer dictionary.
set -euo pipefail
cd "$(dirname "$0")/.."

cxx=${FUZZ_CXX:-clang++-14}
seconds=${FUZZ_SECONDS:-60}
out=build-fuzz
mkdir -p "$out"
# float-cast-overflow is named although clang's "undefined" holds it: the
# test builds name it too (GCC leaves it out of "undefined").
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined,float-cast-overflow
       -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer -ffp-contract=off -Isrc -Ifuzz)

status=0
shopt -s nullglob
for src in fuzz/*.cpp; do
  name=$(basename "$src" .cpp)
  if [ -n "${FUZZ_ONLY:-}" ] && [ "$name" != "$FUZZ_ONLY" ]; then continue; fi
  read -r -a extra <<<"$(sed -n 's#^// fuzz-sources:##p' "$src" | tr '\n' ' ')"
  echo "== fuzz: building $name"
  "$cxx" "${flags[@]}" "$src" "${extra[@]}" -o "$out/$name"

  work="$out/corpus/$name"
  mkdir -p "$work"
  dirs=("$work")
  [ -d "fuzz/corpus/$name" ] && dirs+=("fuzz/corpus/$name")
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192
        -artifact_prefix="$out/$name-" -print_final_stats=1)
  [ -f "fuzz/$name.dict" ] && args+=(-dict="fuzz/$name.dict")

  echo "== fuzz: running $name for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "$out/$name" "${args[@]}" "${dirs[@]}" >"$out/$name.log" 2>&1; then
    echo "!! fuzz: $name failed; see $out/$name.log and the $out/$name-* artifact" >&2
    tail -40 "$out/$name.log" >&2
    status=1
  else
    grep -E "^stat::number_of_executed_units|^#[0-9]+.*DONE" "$out/$name.log" | tail -2 || true
  fi
done
exit $status
