#!/usr/bin/env bash
# Builds every libFuzzer target in its own clang configuration (build-fuzz,
# sanitizers on) and runs each for a bounded time. Fails when a target cannot
# be built, crashes, times out on an input or a sanitizer reports anything.
# The long runs that grow the kept corpora are scripts/fuzz-long.sh.
#
# Usage: tests/scripts/fuzz.sh [main build dir]   (the argument is not needed)
# Environment: ORVANE_FUZZ_TOTAL_SECONDS (default 120) shared evenly by the
#              targets, or ORVANE_FUZZ_SECONDS per target,
#              ORVANE_FUZZ_BUILD (default build-fuzz),
#              ORVANE_ARTIFACTS (crash inputs and logs go below it).
set -euo pipefail
cd "$(dirname "$0")/../.."

build="${ORVANE_FUZZ_BUILD:-build-fuzz}"
total="${ORVANE_FUZZ_TOTAL_SECONDS:-120}"
artifacts="${ORVANE_ARTIFACTS:-$PWD/$build/artifacts}/fuzz"
mkdir -p "$artifacts"

source fuzz/build_targets.sh
# The suite's time stays about two minutes however many targets there are.
seconds="${ORVANE_FUZZ_SECONDS:-$(( total / ${#targets[@]} > 10 ? total / ${#targets[@]} : 10 ))}"

failed=0
for target in "${targets[@]}"; do
  # A scratch corpus per run: the seeds stay untouched in the repository.
  work="$(mktemp -d)"
  seeds=()
  [ -d "fuzz/corpus/$target" ] && seeds+=("fuzz/corpus/$target")
  dict=()
  [ -f "fuzz/$target.dict" ] && dict+=("-dict=fuzz/$target.dict")
  echo "--- $target: ${seconds}s"
  if "$build/fuzz/$target" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
      "$work" "${seeds[@]}" >"$artifacts/$target.log" 2>&1; then
    grep -E "^stat::number_of_executed_units|^Done" "$artifacts/$target.log" || true
  else
    echo "--- $target FAILED (log and crashing input in $artifacts)"
    grep -E "ERROR|SUMMARY|runtime error|Test unit written" "$artifacts/$target.log" | head -20 || true
    failed=1
  fi
  # Sanitizer reports that did not end the run still count.
  if grep -qE "runtime error:|ERROR: (AddressSanitizer|LeakSanitizer)" "$artifacts/$target.log"; then
    echo "--- $target: sanitizer report"
    failed=1
  fi
  rm -rf "$work"
done
exit "$failed"
