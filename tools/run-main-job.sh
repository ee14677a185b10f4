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

# The default action blob pings a version-location service: a loopback one, on a free port,
# named to the host in OXM_VERSION_SERVICE. Its record is cleared so that every action runs.
service_dir=$(mktemp -d)
python3 "$here/tools/version_service.py" --port-file "$service_dir/port" &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true; rm -rf "$service_dir"; oxm_stop' EXIT
for _ in $(seq 100); do [ -s "$service_dir/port" ] && break; sleep 0.05; done
export OXM_VERSION_SERVICE="http://127.0.0.1:$(cat "$service_dir/port")/locver"
local_app_data="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local"
rm -f "$local_app_data/Quorv/Updater6/Data/Lumera_en_US.oxp.xml"
cd "$build/bin"
wine oxm_host.exe --show-log run "$@"
if [ $# -eq 0 ]; then
  echo "action record document:"; cat "$local_app_data/Quorv/Updater6/Data/Lumera_en_US.oxp.xml" || true; echo
  echo "file written:"; cat "$local_app_data/Quorv/MainJob/installed.txt" || true; echo
  echo "registry:"; wine reg query 'HKCU\Software\Quorv\OXMMainJob' 2>/dev/null | tr -d '\r' | grep -v '^$' || true
fi
