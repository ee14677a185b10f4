#!/usr/bin/env bash
# Builds and runs the benchmark program under Wine, with a virtual display for the shutdown
# dialog; it prints figures and checks nothing.
#
#   tools/run-bench.sh [--repeat N]          (arguments go to oxm_bench)
#
# OXM_JOBS limits the build jobs; OXM_VERBOSE=1 shows the build output.
set -euo pipefail
case "${1:-}" in -h|--help) sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
source "$(dirname "$0")/env.sh"
oxm_drop_root run-bench.sh "$@"
oxm_bootstrap
oxm_build
trap oxm_stop EXIT
oxm_start_display
oxm_start_wineserver
cd "$build/bin"
wine oxm_bench.exe "$@"
