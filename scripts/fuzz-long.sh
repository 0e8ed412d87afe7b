#!/usr/bin/env bash
# Long fuzzing of every libFuzzer target, one after the other, each for a
# budget of CPU time (not wall time: the machine may be shared, and the
# fuzzers run at the lowest priority). The inputs each run discovers are
# merged, minimised, into the target's corpus in fuzz/corpus/<target>/,
# which is meant to be committed. Prints one line per target: CPU-minutes,
# runs, coverage (edges and features) and findings; a finding's input and
# log stay in the artifacts directory. Exits non-zero when anything was found.
#
# Usage: scripts/fuzz-long.sh [target ...]        (default: every target;
#        names as in fuzz_targets.txt, e.g. tws_decoder_fuzz)
# Environment: FUZZ_MINUTES (default 30) CPU-minutes per target,
#              ORVANE_FUZZ_BUILD (default build-fuzz),
#              ORVANE_ARTIFACTS (default <build>/artifacts; logs in fuzz-long/).
set -euo pipefail
cd "$(dirname "$0")/.."

build="${ORVANE_FUZZ_BUILD:-build-fuzz}"
minutes="${FUZZ_MINUTES:-30}"
artifacts="${ORVANE_ARTIFACTS:-$PWD/$build/artifacts}/fuzz-long"
mkdir -p "$artifacts"

source fuzz/build_targets.sh
# A name that is not a target would otherwise run nothing and print a
# clean line of zeros.
if [ "$#" -gt 0 ]; then
  for name in "$@"; do
    if ! printf '%s\n' "${targets[@]}" | grep -qx -- "$name"; then
      echo "fuzz-long: no target named '$name'; the targets are: ${targets[*]}" >&2
      exit 2
    fi
  done
  targets=("$@")
fi
budget_ticks=$(awk -v m="$minutes" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%d", m * 60 * hz }')

# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }

# Runs one target until it has used the budget, then interrupts it (libFuzzer
# prints its final statistics on SIGINT). Echoes the CPU ticks used.
fuzz_for_budget() {
  local target="$1" work="$2" log="$3"
  local dict=()
  [ -f "fuzz/$target.dict" ] && dict+=("-dict=fuzz/$target.dict")
  nice -n 19 "$build/fuzz/$target" "${dict[@]}" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "$work" >"$log" 2>&1 &
  local pid=$! used=0
  while kill -0 "$pid" 2>/dev/null; do
    # The last reading may come after the process is gone (0): keep the most.
    local now
    now=$(cpu_ticks "$pid")
    [ "$now" -gt "$used" ] && used=$now
    [ "$used" -ge "$budget_ticks" ] && kill -INT "$pid" 2>/dev/null
    sleep 2
  done
  wait "$pid" || true
  echo "$used"
}

printf '%-22s %8s %12s %8s %8s %s\n' target cpu-min runs edges features findings
found=0
for target in "${targets[@]}"; do
  corpus="fuzz/corpus/$target"
  mkdir -p "$corpus"
  work="$(mktemp -d)"
  cp -r "$corpus/." "$work/"
  log="$artifacts/$target.log"
  before=$(ls "$artifacts" | grep -c "^$target-" || true)
  ticks=$(fuzz_for_budget "$target" "$work" "$log")

  # Minimise: keep only inputs that add coverage, old seeds and new finds alike.
  merged="$(mktemp -d)"
  if nice -n 19 "$build/fuzz/$target" -merge=1 "$merged" "$corpus" "$work" >"$artifacts/$target.merge.log" 2>&1; then
    rm -rf "$corpus" && mkdir -p "$corpus" && cp -r "$merged/." "$corpus/"
  fi
  rm -rf "$work" "$merged"

  runs=$(grep -oP '^stat::number_of_executed_units:\s*\K\d+' "$log" | tail -1 || true)
  cov=$(grep -oP 'cov: \K\d+' "$log" | tail -1 || true)
  ft=$(grep -oP 'ft: \K\d+' "$log" | tail -1 || true)
  findings=$(( $(ls "$artifacts" | grep -c "^$target-" || true) - before ))
  [ "$findings" -gt 0 ] && found=1
  printf '%-22s %8s %12s %8s %8s %s\n' "$target" \
    "$(awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.1f", t / hz / 60 }')" \
    "${runs:-?}" "${cov:-?}" "${ft:-?}" "$findings"
done
exit "$found"
