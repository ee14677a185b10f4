#!/usr/bin/env bash
# Builds everything and runs the whole test suite under Wine (bootstrapping first when needed).
set -euo pipefail
source "$(dirname "$0")/env.sh"
oxm_drop_root run-tests.sh "$@"
oxm_bootstrap
oxm_build
oxm_build_native
trap oxm_stop EXIT
oxm_start_display
oxm_start_wineserver
status=0
(cd "$build" && ctest --output-on-failure --timeout 600 "$@") || status=1
(cd "$build-native" && ctest --output-on-failure --timeout 600 "$@") || status=1
exit $status
