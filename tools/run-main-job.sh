#!/usr/bin/env bash
# A whole update run through the substitute host on its built-in defaults, printing what each
# host operation returned and the diagnostic log lines it wrote, and at the end one line with
# what it verified (exit status 1 when something did not hold).
#
#   tools/run-main-job.sh [SCRIPT]
#
# SCRIPT: a file of host command lines to run instead of the built-in run (see README). The
# first run bootstraps the machine (about 3 min); OXM_JOBS limits the build jobs, OXM_VERBOSE=1
# shows the package and build output.
set -euo pipefail
case "${1:-}" in
  -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  -*) echo "run-main-job: unknown option $1 (see --help)" >&2; exit 64 ;;
esac
[ $# -le 1 ] || { echo "run-main-job: one SCRIPT at most (see --help)" >&2; exit 64; }
# As root the run goes on in the build user's folder: the script is named from here.
if [ $# -eq 1 ] && [ -e "$1" ]; then
  case "$1" in /*) ;; *) set -- "$PWD/$1" ;; esac
fi
source "$(dirname "$0")/env.sh"
oxm_drop_root run-main-job.sh "$@"
if [ $# -eq 1 ]; then
  [ -f "$1" ] && [ -r "$1" ] || { echo "run-main-job: cannot read $1" >&2; exit 66; }
  case "$1" in /*) script_arg="$1" ;; *) script_arg="$PWD/$1" ;; esac
  set -- "$script_arg"
fi
oxm_bootstrap
oxm_build
trap oxm_stop EXIT
oxm_start_display
oxm_start_wineserver
as_root=""
[ -n "${OXM_STARTED_AS_ROOT:-}" ] && as_root=" (started as root: the folders of the user oxm)"
echo "run-main-job: build folder $build, Wine prefix $WINEPREFIX$as_root"

# The default action blob pings a version-location service: a loopback one, on a free port,
# named to the host in OXM_VERSION_SERVICE. Its record is cleared so that every action runs.
service_dir=$(mktemp -d)
python3 "$here/tools/substitutes/version_service.py" --port-file "$service_dir/port" 2>"$service_dir/service.txt" &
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
host_out="$service_dir/host.txt"
# Into a file, not a pipe: the application the host restarts inherits the host's output and
# would hold a pipe open for its whole lifetime.
wine oxm_host.exe --show-log run "$@" >"$host_out" 2>&1 &
host=$!
tail -n +1 -f --pid="$host" "$host_out" | tr -d '\r'
wait "$host" || true
sed -i 's/\r$//' "$host_out"
grep -h '^version service:' "$service_dir/service.txt" 2>/dev/null || true
# One line with what the run showed: each operation's answer, then what it left behind.
answers=$(grep -E '^[A-Za-z]+(\([A-Za-z]*\))? -> ' "$host_out" || true)
verified=() failed=()
check() { # WHAT, then a command that succeeds when it holds
  local what="$1"; shift
  if "$@" >/dev/null 2>&1; then verified+=("$what"); else failed+=("$what"); fi
}
answer_is() { grep -E "^$1 -> $2" <<<"$answers"; }
if [ $# -eq 0 ]; then
  record="$local_app_data/Quorv/Updater6/Data/Lumera_en_US.oxp.xml"
  echo "action record document:"; cat "$record" || true; echo
  echo "file written:"; cat "$local_app_data/Quorv/MainJob/installed.txt" || true; echo
  echo "registry:"; wine reg query 'HKCU\Software\Quorv\OXMMainJob' 2>/dev/null | tr -d '\r' | grep -v '^$' || true
  wait "$presser" 2>/dev/null || true
  if wine oxm_prompt_press.exe --timeout 0 --window OXMMainJobApp >/dev/null 2>&1; then
    echo "product application: running again after the update"
    running=yes
  else
    echo "product application: not running"
    running=no
  fi
  wine taskkill /f /im Lumera.exe >/dev/null 2>&1 || true
  check "application closed through the prompt" answer_is ProcessPreApp 0
  check "4 actions run" answer_is ProcessActionBlob '0, semaphore released'
  check "ping answered" grep -F 'URLDoAction LocVerPing returned file size: 1234' "$host_out"
  record_holds() { local a; for a in MainJobValue MainJobKey MainJobFile MainJobPing; do grep "<$a" "$record" || return 1; done; }
  check "4 actions recorded" record_holds
  check "file written" grep -qx 'installed by the main job' "$local_app_data/Quorv/MainJob/installed.txt"
  registry_value() { wine reg query 'HKCU\Software\Quorv\OXMMainJob' /v LastUpdate | grep 'written by the main job'; }
  check "registry value written" registry_value
  check "application restarted" answer_is ProcessPostApp 0
  check "running again" test "$running" = yes
  check "finder URL built" answer_is MapMissingCompURL 0
  check "criteria evaluated" answer_is 'EvaluateUpdateCriteria\(NewPDFCheckProc\)' '0, criterion false'
  check "key file version read" answer_is GetKeyfileVersion '1, count [1-9]'
else
  ops=$(grep -c . <<<"$answers" || true)
  verified+=("$ops host operations answered")
fi
if [ ${#failed[@]} -eq 0 ]; then
  (IFS=,; echo "run-main-job: all ${#verified[@]} checks passed: ${verified[*]}" | sed 's/,/, /g')
else
  (IFS=,; echo "run-main-job: ${#failed[@]} of $(( ${#failed[@]} + ${#verified[@]} )) checks FAILED: ${failed[*]}" | sed 's/,/, /g') >&2
  exit 1
fi
