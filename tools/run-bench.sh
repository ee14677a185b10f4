#!/usr/bin/env bash
# Builds and runs the benchmark program under Wine, with a virtual display for the shutdown
# dialog; it prints figures and checks nothing. Arguments go to oxm_bench (--repeat N).
set -euo pipefail
source "$(dirname "$0")/env.sh"
oxm_drop_root run-bench.sh "$@"
oxm_bootstrap
oxm_build >/dev/null
trap oxm_stop EXIT
oxm_start_display
oxm_start_wineserver
cd "$build/bin"
wine oxm_bench.exe "$@"
