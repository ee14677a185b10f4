#!/usr/bin/env bash
# Runs a Windows program of the build in the project's Wine prefix (CTest's emulator).
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-${OXM_DEPS:-$here/.deps}/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec wine "$@"
