#!/usr/bin/env bash
# Runs the ping through a real forward proxy from Debian's packages: tinyproxy on a free port of
# 127.0.0.2 (tools/tinyproxy.sh), with its own configuration and log file, as the test user,
# stopped by its pid.
# Usage: real_proxy.sh TESTS_EXE
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
exe="$1"
source "$here/tools/tinyproxy.sh"

dir=$(mktemp -d)
trap 'oxm_stop_tinyproxy; rm -rf "$dir"' EXIT
oxm_start_tinyproxy "$dir" || exit 1

export OXM_TINYPROXY="$tinyproxy_authority"
export OXM_TINYPROXY_LOG="Z:${dir//\//\\}\\tinyproxy.log"
source "$here/tests/gtest_filter_run.sh"
oxm_run_gtest_filter "$exe" '*RealProxy*' "real proxy" "$dir/gtest.out"
