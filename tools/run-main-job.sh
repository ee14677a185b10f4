#!/usr/bin/env bash
# A whole update run through the substitute host on its built-in defaults, printing what each
# host operation returned and the diagnostic log lines it wrote.
set -euo pipefail
source "$(dirname "$0")/env.sh"
oxm_drop_root run-main-job.sh "$@"
oxm_bootstrap
oxm_build >/dev/null
trap oxm_stop EXIT
oxm_start_display
oxm_start_wineserver
cd "$build/bin"
wine oxm_host.exe --show-log run "$@"
