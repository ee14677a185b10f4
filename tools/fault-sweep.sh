#!/usr/bin/env bash
# Runs the whole fault sweep: every counted call of every kind failed once, each in a run of its
# own (the test suite fails five calls of each kind). Hours, most of them the pre/post-app
# scenario's memory kind: see docs/testing.md.
#
#   tools/fault-sweep.sh [CTEST-OPTION...]      e.g. tools/fault-sweep.sh -R Actions
#
# Options go to tools/run-tests.sh after its own selection of the sweep's tests.
# Exit status 0 when every run of the sweep passed its checks.
set -euo pipefail
case "${1:-}" in -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;; esac
export OXM_FAULT_SWEEP=full
exec "$(dirname "$0")/run-tests.sh" -R '^Sweep/FaultSweepTest\.' "$@"
