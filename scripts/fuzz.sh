#!/usr/bin/env bash
# Builds the coverage-guided fuzz targets of fuzz/ with clang's libFuzzer
# (with AddressSanitizer and UndefinedBehaviorSanitizer) and runs each for a
# bounded time; prints the executions and the findings of every target.
#
#   bash scripts/fuzz.sh [SECONDS]      (per target; default 60, or $FUZZ_SECONDS)
#
# Installs clang and its runtime (libclang-rt-14-dev) from Debian when they
# are missing, as root or through sudo. Work folders, corpora and crash
# inputs go to build-fuzz/. Exits non-zero when a target found a failure;
# each finding is kept there as build-fuzz/<target>-crash-*, to be turned
# into a regression test. Not part of CI: it runs for minutes.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${FUZZ_SECONDS:-60}}
out=build-fuzz
mkdir -p "$out"

# A program that links against libFuzzer tells whether clang can build the targets.
fuzzer_links() {
  command -v clang++ >/dev/null 2>&1 &&
    echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
      clang++ -x c++ -fsanitize=fuzzer - -o "$out/.probe" >/dev/null 2>&1
}
if ! fuzzer_links; then
  bash scripts/apt-install.sh clang libclang-rt-14-dev
  fuzzer_links || { echo "fuzz.sh: clang still cannot link libFuzzer" >&2; exit 1; }
fi

flags=(-std=c++17 -O1 -g -Wall -Wextra -Wpedantic -ffp-contract=off -fno-fast-math
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I.)

# target: its sources besides fuzz/<target>.cpp
declare -A sources=(
  [dialogue_fuzz]="console/dialogue.cpp app/design_text.cpp"
  [rounding_fuzz]="kernel/rounding.cpp kernel/number_format.cpp"
)
declare -A options=(
  [dialogue_fuzz]="-dict=fuzz/dialogue.dict -max_len=2048"
  [rounding_fuzz]="-max_len=19"
)

failed=0
summary=()
for target in dialogue_fuzz rounding_fuzz; do
  echo "== building $target"
  # shellcheck disable=SC2086
  clang++ "${flags[@]}" "fuzz/$target.cpp" ${sources[$target]} -o "$out/$target"
  corpus="$out/corpus/${target%_fuzz}"
  mkdir -p "$corpus"
  cp -n fuzz/seeds/"${target%_fuzz}"/* "$corpus"/ 2>/dev/null || true
  echo "== running $target for $seconds s"
  log="$out/$target.log"
  status=0
  # shellcheck disable=SC2086
  "$out/$target" ${options[$target]} -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$out/$target-" "$corpus" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$status" -ne 0 ]; then
    failed=1
    finding=$(grep -m1 -E '^(==[0-9]+==ERROR|[a-z_ ]+: value |.*mishandled|SUMMARY)' "$log" || true)
    summary+=("$target: ${runs:-?} executions, FAILED: ${finding:-see $log}")
    tail -20 "$log" >&2
  else
    summary+=("$target: ${runs:-?} executions in $seconds s, corpus $(ls "$corpus" | wc -l) inputs, no finding")
  fi
done

echo "== fuzzing summary"
printf '%s\n' "${summary[@]}"
exit "$failed"
