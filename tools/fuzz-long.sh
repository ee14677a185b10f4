#!/usr/bin/env bash
# Long libFuzzer runs of the native fuzz targets: for each target, a number of executions (or a
# time) spread over parallel workers, then one line with the executions done and the findings.
#
#   tools/fuzz-long.sh [-r EXECUTIONS | -t SECONDS] [-j WORKERS] [TARGET...]
#
# -r: executions per target, shared by its workers (default 10000000); -t: seconds each worker
# runs instead. TARGET is a name such as xml_round_trip (default: every tests/fuzz/*_fuzz.cpp).
# Each target keeps its growing corpus in BUILD-native/fuzz-long/TARGET/corpus (seeded from
# tests/fuzz/corpus and tests/fuzz/regressions); the inputs of findings go to .../findings,
# worker logs to .../logs. The exit status is 1 when there was a finding.
set -euo pipefail
usage() { sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; }
case "${1:-}" in -h|--help) usage; exit 0 ;; esac
source "$(dirname "$0")/env.sh"
oxm_drop_root fuzz-long.sh "$@"

runs=10000000 seconds="" workers=4
while getopts "r:t:j:" option; do
  case "$option" in
    r) runs="$OPTARG" ;;
    t) seconds="$OPTARG" ;;
    j) workers="$OPTARG" ;;
    *) usage >&2; exit 64 ;;
  esac
done
shift $((OPTIND - 1))
for value in "$runs" "${seconds:-1}" "$workers"; do
  case "$value" in ''|*[!0-9]*|0) echo "fuzz-long: -r, -t and -j take a whole number above 0, not '$value'" >&2; exit 64 ;; esac
done

oxm_bootstrap
oxm_build_native
native="$build-native"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$here"/tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    targets+=("$name")
  done
fi

# Executions of one worker: the final statistics, or the last status line when it stopped early.
worker_executions() {
  local log="$1" count
  count=$(grep -a '^stat::number_of_executed_units:' "$log" | awk '{print $2}' | tail -n 1)
  [ -n "$count" ] || count=$(grep -ao '^#[0-9]*' "$log" | tr -d '#' | tail -n 1)
  echo "${count:-0}"
}

printf '%-18s %14s %9s %9s %10s\n' target executions findings seconds exec/s
status=0
for target in "${targets[@]}"; do
  binary="$native/${target}_fuzz"
  [ -x "$binary" ] || { echo "fuzz-long: no target $target" >&2; status=1; continue; }
  work="$native/fuzz-long/$target"
  mkdir -p "$work/corpus"
  rm -rf "$work/findings" "$work/logs"
  mkdir -p "$work/findings" "$work/logs"
  for seeds in "$here/tests/fuzz/corpus/$target" "$here/tests/fuzz/regressions/$target"; do
    [ -d "$seeds" ] && cp -r "$seeds"/. "$work/corpus"/
  done

  if [ -n "$seconds" ]; then
    limit=(-max_total_time="$seconds")
  else
    limit=(-runs=$(( (runs + workers - 1) / workers )))
  fi
  started=$(date +%s)
  pids=()
  for worker in $(seq 1 "$workers"); do
    # Workers share the corpus folder and pick up each other's inputs as they go. The targets'
    # own standard error (parser messages) is dropped; libFuzzer's reports are kept.
    "$binary" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=2 -print_final_stats=1 \
      -artifact_prefix="$work/findings/" "$work/corpus" >"$work/logs/worker$worker.log" 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || true; done
  elapsed=$(( $(date +%s) - started ))

  executions=0
  for log in "$work"/logs/worker*.log; do
    executions=$(( executions + $(worker_executions "$log") ))
  done
  findings=$(find "$work/findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' \) | wc -l)
  printf '%-18s %14d %9d %9d %10d\n' "$target" "$executions" "$findings" "$elapsed" \
    $(( executions / (elapsed > 0 ? elapsed : 1) ))
  if [ "$findings" -gt 0 ]; then
    status=1
    find "$work/findings" -type f | sed 's/^/    finding: /'
    echo "    reproduce: $binary FILE"
  fi
done
exit $status
