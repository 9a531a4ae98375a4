#!/usr/bin/env bash
# Builds the libFuzzer targets (the "fuzz" preset: clang, ASan and UBSan) and runs each for the
# given number of seconds, as many at a time as there are cores, then prints one line per target
# with its executions. The seed corpora in fuzz/corpus/ are read only; what a run finds goes to
# build/fuzz/corpus/, crash inputs to build/fuzz/artifacts/. Exit status 1 when a target failed.
#   tools/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-60}
shift || true
case "$seconds" in ''|*[!0-9]*) echo "usage: tools/fuzz.sh [SECONDS] [TARGET...]" >&2; exit 2 ;; esac
jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" >/dev/null

bin="$root/build/fuzz/bin"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$root"/fuzz/*_fuzz.cpp; do targets+=("$(basename "$t" .cpp)"); done
fi

logs="$root/build/fuzz/logs"
mkdir -p "$logs" "$root/build/fuzz/artifacts"
run_one() {
  local t=$1
  local work="$root/build/fuzz/corpus/$t"
  local seeds=()
  mkdir -p "$work"
  [ -d "$root/fuzz/corpus/$t" ] && seeds=("$root/fuzz/corpus/$t")
  # One process, one job: the time limit is the target's own; -rss_limit_mb guards the machine.
  "$bin/$t" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 \
    -artifact_prefix="$root/build/fuzz/artifacts/$t-" "$work" "${seeds[@]}" >"$logs/$t.log" 2>&1
}

pids=()
names=()
failed=0
for t in "${targets[@]}"; do
  if [ ! -x "$bin/$t" ]; then echo "no fuzz target $t" >&2; exit 2; fi
  run_one "$t" &
  pids+=($!)
  names+=("$t")
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
done

printf '%-24s %8s %14s %10s %8s  %s\n' target seconds executions "exec/s" corpus result
for i in "${!pids[@]}"; do
  t=${names[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  log="$logs/$t.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  corpus=$(find "$root/build/fuzz/corpus/$t" -type f | wc -l)
  result=clean
  if [ "$status" -ne 0 ]; then result="FAILED (see $log)"; failed=1; fi
  printf '%-24s %8s %14s %10s %8s  %s\n' "$t" "$seconds" "${execs:-?}" "${rate:-?}" "$corpus" "$result"
done
exit "$failed"
