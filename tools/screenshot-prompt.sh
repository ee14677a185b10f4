#!/usr/bin/env bash
# Shows the shutdown prompt under a virtual display and saves a PNG screenshot of it.
#
#   tools/screenshot-prompt.sh [--phase prompt|waiting] [--seconds N] [OUTPUT.png]
#
# A substitute product application that ignores the close request keeps the prompt waiting; the
# substitute host runs ProcessPreApp with English texts. "prompt" shoots the first prompt,
# "waiting" (the default) presses Continue and shoots N seconds later (default 9), with the
# progress bar part way. The default output is shutdown-prompt.png in the build folder
# (build/, or ~oxm/.oxm/KEY/build when started as root); docs/shutdown-prompt.png is replaced
# only when it is named.
#
# It runs in a Wine prefix of its own (.deps/screenshot-prefix), with Wine's own fonts and
# caption drawing, so that the picture shows the caption bar and the test prefix stays as it is.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

phase=waiting
seconds=9
output=""
while [ $# -gt 0 ]; do
  case "$1" in
    --phase|--seconds)
      [ $# -ge 2 ] || { echo "screenshot-prompt: $1 needs a value (see --help)" >&2; exit 64; }
      if [ "$1" = --phase ]; then phase="$2"; else seconds="$2"; fi
      shift 2 ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "screenshot-prompt: unknown option $1 (see --help)" >&2; exit 64 ;;
    *) output="$1"; shift ;;
  esac
done
case "$phase" in prompt|waiting) ;; *) echo "screenshot-prompt: unknown phase $phase" >&2; exit 64 ;; esac
case "$seconds" in ''|*[!0-9]*) echo "screenshot-prompt: --seconds takes a whole number, not $seconds" >&2; exit 64 ;; esac
[ -z "$output" ] || case "$output" in /*) ;; *) output="$PWD/$output" ;; esac

source "$here/tools/env.sh"
if [ -z "$output" ]; then
  if [ "$(id -u)" -eq 0 ] && [ -z "${OXM_ALLOW_ROOT:-}" ]; then
    output="$(oxm_user_base)/build/shutdown-prompt.png"
  else
    output="$build/shutdown-prompt.png"
  fi
fi

# As root the picture is taken as the ordinary user (as the tests run) and copied to where it
# was asked for. (The bootstrap installs Wine's fonts, which give the caption its close-box glyph.)
if [ "$(id -u)" -eq 0 ] && [ -z "${OXM_ALLOW_ROOT:-}" ]; then
  spool=$(mktemp -d)
  trap 'rm -rf "$spool"' EXIT
  chmod 777 "$spool"
  ( oxm_drop_root screenshot-prompt.sh --phase "$phase" --seconds "$seconds" "$spool/shot.png" )
  mkdir -p "$(dirname "$output")"
  cp "$spool/shot.png" "$output"
  echo "screenshot-prompt: saved $output"
  exit 0
fi

oxm_bootstrap
oxm_build
command -v import >/dev/null || { echo "screenshot-prompt: ImageMagick's import is missing" >&2; exit 1; }

export WINEPREFIX="$OXM_DEPS/screenshot-prefix"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "screenshot-prompt: creating the Wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
for font in /usr/share/wine/fonts/*.ttf; do
  [ -e "$font" ] && cp -n "$font" "$WINEPREFIX/drive_c/windows/Fonts/"
done

work=$(mktemp -d)
trap 'oxm_stop; rm -rf "$work"' EXIT
# No window manager: Wine draws the caption bar itself, as in the picture.
oxm_start_display NO_WM
oxm_start_wineserver

bin="$build/bin"
caption="Quorv Lumera Update"
title="Quorv Lumera - report.pdf"
# Without a window manager Wine draws the caption bar itself.
wine reg add 'HKCU\Software\Wine\AppDefaults\oxm_host.exe\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
wine reg add 'HKCU\Software\OXMScreenshot' /v Folder /d "$(winepath -w "$bin/")" /f >/dev/null 2>&1

cat >"$work/blob.xml" <<EOF
<PrePostApp><CmdLine>/app Lumera /mdiwc OxmScreenshotApp /mdiwn "$title" /rk HKCU /rsk Software\\OXMScreenshot /rv Folder /exeapp oxm_product_app.exe</CmdLine>
<LocalizedStrings>
<S Identification="IDS_SHUTDOWN_TITLE"><en_US>$caption</en_US></S>
<S Identification="IDS_AUTOSHUTDOWN_MSG_LUM"><en_US>Quorv Lumera has to close so that the update can be installed. Press Continue to close it now, or Cancel to install the update another time.</en_US></S>
<S Identification="IDS_SHUTDOWN_MSG_LUM"><en_US>Quorv Lumera is still running. Save your work and close it, then press Continue; or press Cancel to install the update another time.</en_US></S>
<S Identification="IDS_PDFINBROWSER_MSG_LUM"><en_US>A document is open in your web browser. Close it, then press Continue; or press Cancel to install the update another time.</en_US></S>
<S Identification="IDS_PLEASEWAIT_MSG_LUM"><en_US>Please wait while Quorv Lumera closes...</en_US></S>
<S Identification="IDS_SHUTDOWN_CONTINUE"><en_US>Continue</en_US></S>
<S Identification="IDS_SHUTDOWN_CANCEL"><en_US>Cancel</en_US></S>
</LocalizedStrings></PrePostApp>
EOF

cd "$bin"
wine oxm_product_app.exe --class OxmScreenshotApp --title "$title" --on-close ignore --lifetime 120000 \
  >/dev/null 2>&1 &
app=$!
sleep 2
wine oxm_host.exe preapp "@$(winepath -w "$work/blob.xml")" en_US >"$work/host.txt" 2>&1 &
host=$!

wine oxm_prompt_press.exe --timeout 60000 "$caption"
if [ "$phase" = waiting ]; then
  wine oxm_prompt_press.exe "$caption" continue
  sleep "$seconds"
fi
read -r x y w h < <(wine oxm_prompt_press.exe --rect "$caption" | tr -d '\r')
import -window root -crop "${w}x${h}+${x}+${y}" +repage "$work/shot.png"
wine oxm_prompt_press.exe "$caption" cancel
wait "$host" || true
kill "$app" 2>/dev/null || true

mkdir -p "$(dirname "$output")"
cp "$work/shot.png" "$output"
echo "screenshot-prompt: saved $output (${w}x${h})"
