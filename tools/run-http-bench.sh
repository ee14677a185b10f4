#!/usr/bin/env bash
# Builds and runs the HTTP fetch benchmark under Wine; it prints figures and checks nothing.
#
#   tools/run-http-bench.sh [N]              N: how many answered fetches to time (default 5)
#
# OXM_JOBS limits the build jobs; OXM_VERBOSE=1 shows the build output.
set -euo pipefail
case "${1:-}" in -h|--help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
source "$(dirname "$0")/env.sh"
oxm_drop_root run-http-bench.sh "$@"
oxm_bootstrap
oxm_build
trap oxm_stop EXIT
oxm_start_wineserver
cd "$build/bin"
wine oxm_http_bench.exe "$@"
