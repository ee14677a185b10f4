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
output="$dir/gtest.out"
status=0
"$here/tools/wine-run.sh" "$exe" --gtest_filter='*RealProxy*' 2>&1 | tee "$output" || status=1
# A run that skipped or found no test proves nothing.
if grep -q -e '^\[  SKIPPED \]' -e 'Running 0 tests' "$output"; then
  echo "the real proxy tests did not all run"
  status=1
fi
exit $status
