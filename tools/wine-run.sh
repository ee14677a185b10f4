#!/usr/bin/env bash
# Runs a Windows program of the build in the project's Wine prefix (CTest's emulator).
#
#   tools/wine-run.sh PROGRAM.exe [ARGUMENT...]
#
# Under tools/run-tests.sh each test runs in the Wine prefix and on the display of the test slot
# CTest gave it. Started as root, it runs as the build user oxm like the other scripts: from the
# checkout, build/... then names that user's build folder (~oxm/.oxm/KEY/build), a relative
# @FILE is made absolute and one that user cannot read is refused; no other argument is
# changed. PROGRAM is a file (a folder, a device, a FIFO or a missing path is refused, exit 66)
# or a program Wine has itself, such as cmd or reg.
here=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; }
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  '') usage >&2; exit 64 ;;
esac
# A file named after @ that exists but cannot be read would only show as the program's failure.
for arg in "$@"; do
  case "$arg" in
    @*) if [ -e "${arg#@}" ] && ! [ -r "${arg#@}" ]; then
          echo "wine-run: cannot read ${arg#@}" >&2; exit 66
        fi ;;
  esac
done
if [ "$(id -u)" -eq 0 ] && [ -z "${OXM_ALLOW_ROOT:-}" ]; then
  set -euo pipefail
  source "$here/tools/env.sh"
  oxm_drop_root wine-run.sh "$@"
fi
# A folder or a path that names nothing would only show as Wine's own complaint.
program="$1"
if [ -d "$program" ]; then
  echo "wine-run: $program is a folder, not a program" >&2; exit 66
fi
case "$program" in
  */*)
    [ -e "$program" ] || { echo "wine-run: no program $program" >&2; exit 66; }
    [ -f "$program" ] || { echo "wine-run: $program is not a file, not a program" >&2; exit 66; } ;;
esac
# CTest names the slot as "id:N,slots:1".
if [ -n "${CTEST_RESOURCE_GROUP_0_WINE:-}" ] && [ -n "${OXM_TEST_SLOTS:-}" ]; then
  slot=${CTEST_RESOURCE_GROUP_0_WINE#id:}
  slot=${slot%%,*}
  export WINEPREFIX="$OXM_TEST_SLOTS/$slot/wineprefix"
  read -r DISPLAY <"$OXM_TEST_SLOTS/$slot/display" && export DISPLAY
fi
# File names outside ASCII need a UTF-8 locale (see env.sh).
[ "$(locale charmap 2>/dev/null)" = UTF-8 ] || export LC_ALL=C.UTF-8
export WINEPREFIX="${WINEPREFIX:-${OXM_DEPS:-$here/.deps}/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec wine "$@"
