#!/usr/bin/env bash
# Builds and runs the benchmark program under Wine, with a virtual display for the shutdown
# dialog; it prints figures and checks nothing.
#
#   tools/run-bench.sh [--repeat N]          (arguments go to oxm_bench)
#
# OXM_JOBS limits the build jobs; OXM_VERBOSE=1 shows the build output. Section 8 pings
# through tinyproxy, which the script starts on 127.0.0.2 and names in OXM_BENCH_PROXY.
set -euo pipefail
case "${1:-}" in -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
source "$(dirname "$0")/env.sh"
source "$(dirname "$0")/tinyproxy.sh"
oxm_drop_root run-bench.sh "$@"
oxm_bootstrap
oxm_build
proxy_dir=$(mktemp -d)
trap 'oxm_stop_tinyproxy; rm -rf "$proxy_dir"; oxm_stop' EXIT
oxm_start_display
oxm_start_wineserver
if oxm_start_tinyproxy "$proxy_dir"; then export OXM_BENCH_PROXY="$tinyproxy_authority"; fi
cd "$build/bin"
wine oxm_bench.exe "$@"
