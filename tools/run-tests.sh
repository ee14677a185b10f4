#!/usr/bin/env bash
# Builds everything and runs the whole test suite under Wine (bootstrapping first when needed).
set -euo pipefail
source "$(dirname "$0")/env.sh"
oxm_drop_root run-tests.sh "$@"
oxm_bootstrap
oxm_build
trap oxm_stop EXIT
oxm_start_display
oxm_start_wineserver
cd "$build"
ctest --output-on-failure --timeout 600 "$@"
