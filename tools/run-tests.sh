#!/usr/bin/env bash
# Builds everything and runs the whole test suite (bootstrapping first when needed).
#
#   tools/run-tests.sh [CTEST-OPTION...]      e.g. tools/run-tests.sh -R Log
#
# The Wine part runs in parallel, one test per slot, each slot with a Wine prefix, wineserver
# and virtual display of its own; the native part (sanitizers, fuzz targets) runs beside it.
# OXM_JOBS sets the number of slots and build jobs (default: the number of cores);
# OXM_VERBOSE=1 shows the package and build output. Options go to both CTest runs; those
# taken are the ones that select and report tests (-R -E -L -LE -I -j --repeat
# --repeat-until-fail --timeout --stop-time --output-on-failure --rerun-failed --stop-on-failure
# --schedule-random -V -VV -Q), any other is refused (exit 64).
# Exit status 0 when every test passed, 1 when a test failed or none matched.
set -euo pipefail
usage() { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; }
refuse() { printf 'run-tests: %s\nTry tools/run-tests.sh --help.\n' "$1" >&2; exit 64; }
case "${1:-}" in -h|--help) usage; exit 0 ;; esac
# The options are checked before anything is built, so that a typing mistake costs nothing.
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    -R|-E|-L|-LE|-I|-j|--tests-regex|--exclude-regex|--label-regex|--label-exclude|--tests-information|\
    --parallel|--repeat|--repeat-until-fail|--timeout|--stop-time)
      [ $((i + 1)) -lt ${#args[@]} ] || refuse "${args[i]} needs a value"
      i=$((i + 1)) ;;
    --tests-regex=*|--exclude-regex=*|--label-regex=*|--label-exclude=*|--tests-information=*|--parallel=*|\
    --repeat=*|--repeat-until-fail=*|--timeout=*|--stop-time=*|-j[0-9]*) ;;
    --output-on-failure|--rerun-failed|--stop-on-failure|--schedule-random|-V|--verbose|-VV|--extra-verbose|\
    -Q|--quiet) ;;
    *) refuse "unknown argument '${args[i]}' (the options taken are CTest's that select and report tests)" ;;
  esac
done
source "$(dirname "$0")/env.sh"
oxm_drop_root run-tests.sh "$@"
oxm_bootstrap
oxm_build
oxm_build_native
jobs=$(oxm_jobs)
started=$(date +%s)
trap 'oxm_stop_slots; oxm_stop' EXIT
# Test discovery and any test without a slot use the main prefix, with a display of their own.
oxm_start_display
oxm_start_wineserver

# How many tests of a part the options select (CTest lists them without running any).
selected() { (cd "$1" && shift && ctest -N "$@" 2>/dev/null | sed -n 's/^Total Tests: //p' | tail -n 1); }
wine_count=$(selected "$build" "$@")
native_count=$(selected "$build-native" "$@")
wine_count=${wine_count:-0} native_count=${native_count:-0}
if [ "$wine_count" -eq 0 ] && [ "$native_count" -eq 0 ]; then
  echo "$oxm_me: no test matches ${*:-the suite}: nothing ran" >&2
  exit 1
fi
# No more slots than tests to run in them.
[ "$wine_count" -lt "$jobs" ] && jobs=$wine_count
[ "$jobs" -gt 0 ] || jobs=1

# The native part needs neither Wine nor a slot: it runs alongside, and its output follows.
native_out="$oxm_logs/native-tests.log"
native_jobs=$(( ($(oxm_jobs) + 3) / 4 ))
: >"$native_out"
native=""
if [ "$native_count" -gt 0 ]; then
  ( cd "$build-native" && ctest --output-on-failure --timeout 600 -j"$native_jobs" "$@" ) >"$native_out" 2>&1 &
  native=$!
fi
status=0
if [ "$wine_count" -gt 0 ]; then
  oxm_phase "starting $jobs test slots (a Wine prefix and display each)…" "$oxm_logs/build.log" oxm_start_slots "$jobs"
  export OXM_TEST_SLOTS="$oxm_slots_dir"
  echo "$oxm_me: running $wine_count tests ($jobs at a time; about 5 min on 15 cores for all of them)…"
  (cd "$build" && ctest --output-on-failure --timeout 600 --resource-spec-file "$oxm_slots_dir/resources.json" \
    -j"$jobs" "$@") || status=1
else
  echo "$oxm_me: no test of the Wine part matches"
fi
if [ -n "$native" ]; then
  wait "$native" || status=1
  echo "native part:"
  cat "$native_out"
else
  echo "native part: no test matches"
fi
elapsed=$(( $(date +%s) - started ))
if [ "$status" -eq 0 ]; then
  echo "$oxm_me: all tests passed in $((elapsed / 60)) min $((elapsed % 60)) s ($jobs slots)"
else
  echo "$oxm_me: some tests FAILED (see above) after $((elapsed / 60)) min $((elapsed % 60)) s" >&2
fi
exit $status
