#!/usr/bin/env bash
# Builds everything and runs the whole test suite (bootstrapping first when needed).
#
#   tools/run-tests.sh [CTEST-OPTION...]      e.g. tools/run-tests.sh -R Log
#
# The Wine part runs in parallel, one test per slot, each slot with a Wine prefix, wineserver
# and virtual display of its own; the native part (sanitizers, fuzz targets) runs beside it.
# OXM_JOBS sets the number of slots and build jobs (default: the number of cores);
# OXM_VERBOSE=1 shows the package and build output. Options go to both CTest runs.
# Exit status 0 when every test passed.
set -euo pipefail
case "${1:-}" in -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
source "$(dirname "$0")/env.sh"
oxm_drop_root run-tests.sh "$@"
oxm_bootstrap
oxm_build
oxm_build_native
jobs=$(oxm_jobs)
started=$(date +%s)
trap 'oxm_stop_slots; oxm_stop' EXIT
oxm_phase "starting $jobs test slots (a Wine prefix and display each)…" "$oxm_logs/build.log" oxm_start_slots "$jobs"
export OXM_TEST_SLOTS="$oxm_slots_dir"
# Test discovery and any test without a slot use the main prefix, with a display of their own.
oxm_start_display
oxm_start_wineserver

# The native part needs neither Wine nor a slot: it runs alongside, and its output follows.
native_out="$oxm_logs/native-tests.log"
native_jobs=$(( (jobs + 3) / 4 ))
( cd "$build-native" && ctest --output-on-failure --timeout 600 -j"$native_jobs" "$@" ) >"$native_out" 2>&1 &
native=$!
status=0
echo "$oxm_me: running the tests ($jobs at a time; about 7 min on 15 cores)…"
(cd "$build" && ctest --output-on-failure --timeout 600 --resource-spec-file "$oxm_slots_dir/resources.json" \
  -j"$jobs" "$@") || status=1
wait "$native" || status=1
echo "native part:"
cat "$native_out"
elapsed=$(( $(date +%s) - started ))
if [ "$status" -eq 0 ]; then
  echo "$oxm_me: all tests passed in $((elapsed / 60)) min $((elapsed % 60)) s ($jobs slots)"
else
  echo "$oxm_me: some tests FAILED (see above) after $((elapsed / 60)) min $((elapsed % 60)) s" >&2
fi
exit $status
