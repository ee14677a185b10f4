#!/usr/bin/env bash
# Builds and runs the HTTP fetch benchmark under Wine; it prints figures and checks nothing.
# Optional argument: how many answered fetches to time (default 5).
set -euo pipefail
source "$(dirname "$0")/env.sh"
oxm_drop_root run-http-bench.sh "$@"
oxm_bootstrap
oxm_build >/dev/null
trap oxm_stop EXIT
oxm_start_wineserver
cd "$build/bin"
wine oxm_http_bench.exe "$@"
