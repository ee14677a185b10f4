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
if [ $# -eq 0 ]; then
  # A running product application for the prompt to close: the substitute, installed as
  # Lumera.exe where the default pre/post-app blob's registry keywords point.
  app_dir="$local_app_data/Quorv/MainJob/App"
  mkdir -p "$app_dir"
  cp oxm_product_app.exe "$app_dir/Lumera.exe"
  echo '--class OXMMainJobApp --title Lumera-MainJob --lifetime 90000' >"$app_dir/Lumera.args"
  wine reg add 'HKCU\Software\Quorv\OXMMainJob' /v AppFolder /d "$(winepath -w "$app_dir")\\" /f >/dev/null
  wine "$app_dir/Lumera.exe" >/dev/null 2>&1 &
  for _ in $(seq 50); do wine oxm_prompt_press.exe --timeout 0 --window OXMMainJobApp >/dev/null 2>&1 && break; sleep 0.2; done
  echo "product application started: Lumera.exe"
  # Nobody is at the keyboard: press Continue as soon as the prompt shows.
  wine oxm_prompt_press.exe --timeout 60000 "Quorv Lumera Update" continue >/dev/null 2>&1 &
  presser=$!
fi
wine oxm_host.exe --show-log run "$@"
if [ $# -eq 0 ]; then
  echo "action record document:"; cat "$local_app_data/Quorv/Updater6/Data/Lumera_en_US.oxp.xml" || true; echo
  echo "file written:"; cat "$local_app_data/Quorv/MainJob/installed.txt" || true; echo
  echo "registry:"; wine reg query 'HKCU\Software\Quorv\OXMMainJob' 2>/dev/null | tr -d '\r' | grep -v '^$' || true
  wait "$presser" 2>/dev/null || true
  if wine oxm_prompt_press.exe --timeout 0 --window OXMMainJobApp >/dev/null 2>&1; then
    echo "product application: running again after the update"
  else
    echo "product application: not running"
  fi
  wine taskkill /f /im Lumera.exe >/dev/null 2>&1 || true
fi
