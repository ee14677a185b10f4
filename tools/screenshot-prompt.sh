#!/usr/bin/env bash
# Shows the shutdown prompt under a virtual display and saves PNG screenshots of it.
#
#   tools/screenshot-prompt.sh [--phase prompt|waiting] [--seconds N] [--language TAG] [--dpi N]
#                              [--long] [OUTPUT.png]
#   tools/screenshot-prompt.sh --all
#
# A substitute product application that ignores the close request keeps the prompt waiting; the
# substitute host runs ProcessPreApp with the texts of the language TAG (en_US, de_DE or he_IL;
# default en_US), --long making the message a long one. "prompt" shoots the first prompt,
# "waiting" (the default) presses Continue and shoots N seconds later (default 9), with the
# progress bar part way. --dpi sets the system DPI (LogPixels, default 96) for the run and puts
# 96 back afterwards. The default output is shutdown-prompt.png in the build folder (build/, or
# ~oxm/.oxm/KEY/build when started as root). --all replaces the three pictures of the docs: en_US
# at 96 DPI waiting (docs/shutdown-prompt.png), a long German text at 144 DPI
# (docs/shutdown-prompt-de-144.png) and he_IL (docs/shutdown-prompt-he.png).
#
# It runs in a Wine prefix of its own (.deps/screenshot-prefix), with Wine's own fonts and
# caption drawing, so that the picture shows the caption bar and the test prefix stays as it is.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

phase=waiting
seconds=9
language=en_US
dpi=96
long=
all=
into=
output=""
given=("$@")
while [ $# -gt 0 ]; do
  case "$1" in
    --phase|--seconds|--language|--dpi|--into)
      [ $# -ge 2 ] || { echo "screenshot-prompt: $1 needs a value (see --help)" >&2; exit 64; }
      case "$1" in
        --phase) phase="$2" ;;
        --seconds) seconds="$2" ;;
        --language) language="$2" ;;
        --dpi) dpi="$2" ;;
        --into) into="$2" ;;  # (internal) the folder the pictures go to, under their own names
      esac
      shift 2 ;;
    --long) long=1; shift ;;
    --all) all=1; shift ;;
    -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "screenshot-prompt: unknown option $1 (see --help)" >&2; exit 64 ;;
    *) output="$1"; shift ;;
  esac
done
case "$phase" in prompt|waiting) ;; *) echo "screenshot-prompt: unknown phase $phase" >&2; exit 64 ;; esac
case "$seconds" in ''|*[!0-9]*) echo "screenshot-prompt: --seconds takes a whole number, not $seconds" >&2; exit 64 ;; esac
case "$language" in en_US|de_DE|he_IL) ;; *) echo "screenshot-prompt: no texts for $language" >&2; exit 64 ;; esac
case "$dpi" in ''|*[!0-9]*) echo "screenshot-prompt: --dpi takes a whole number, not $dpi" >&2; exit 64 ;; esac
[ -z "$output" ] || case "$output" in /*) ;; *) output="$PWD/$output" ;; esac

source "$here/tools/env.sh"
if [ -z "$output" ]; then
  if [ "$(id -u)" -eq 0 ] && [ -z "${OXM_ALLOW_ROOT:-}" ]; then
    output="$(oxm_user_base)/build/shutdown-prompt.png"
  else
    output="$build/shutdown-prompt.png"
  fi
fi

# As root the pictures are taken as the ordinary user (as the tests run) and copied to where they
# were asked for. (The bootstrap installs Wine's fonts, which give the caption its close-box glyph.)
if [ "$(id -u)" -eq 0 ] && [ -z "${OXM_ALLOW_ROOT:-}" ]; then
  spool=$(mktemp -d)
  trap 'rm -rf "$spool"' EXIT
  chmod 777 "$spool"
  ( oxm_drop_root screenshot-prompt.sh "${given[@]}" --into "$spool" )
  for shot in "$spool"/*.png; do
    if [ -n "$all" ]; then target="$here/docs/$(basename "$shot")"; else target="$output"; fi
    mkdir -p "$(dirname "$target")"
    cp "$shot" "$target"
    echo "screenshot-prompt: saved $target"
  done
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
title="Quorv Lumera - report.pdf"
# Without a window manager Wine draws the caption bar itself.
wine reg add 'HKCU\Software\Wine\AppDefaults\oxm_host.exe\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
wine reg add 'HKCU\Software\OXMScreenshot' /v Folder /d "$(winepath -w "$bin/")" /f >/dev/null 2>&1
# Wine's Tahoma, the dialog font, has no Hebrew letters: for he_IL the dialog font is DejaVu Sans.
cp -n /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
dialog_font() {
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
  wine reg add "$key" /v 'MS Shell Dlg' /d "$1" /f >/dev/null 2>&1
}
# The system DPI, which Wine reads when a process starts.
set_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}
trap 'set_dpi 96 || true; dialog_font Tahoma || true; oxm_stop; rm -rf "$work"' EXIT

# Sets caption, message, waiting, go and stop to the texts of a language (XML-escaped).
texts() {
  local tag=$1 more=$2
  case "$tag" in
    en_US)
      caption="Quorv Lumera Update"
      message="Quorv Lumera has to close so that the update can be installed. Press Continue to close it now, or Cancel to install the update another time."
      [ -z "$more" ] || message="$message Any document you have open stays where it is: Quorv Lumera asks about changes you have not saved before it closes, and it opens again by itself once the update is installed, which takes a few minutes. If you would rather finish your work first, press Cancel; the update manager offers the update again the next time it runs."
      waiting="Please wait while Quorv Lumera closes..."; go="&amp;Continue"; stop="C&amp;ancel" ;;
    de_DE)
      caption="Quorv Lumera Aktualisierung"
      message="Quorv Lumera muss geschlossen werden, damit die Aktualisierung installiert werden kann. Klicken Sie auf Weiter, um das Programm jetzt zu schließen, oder auf Abbrechen, um die Aktualisierung zu einem späteren Zeitpunkt zu installieren."
      [ -z "$more" ] || message="$message Geöffnete Dokumente bleiben erhalten: Quorv Lumera fragt vor dem Schließen nach nicht gespeicherten Änderungen und wird nach der Installation, die einige Minuten dauert, automatisch wieder geöffnet. Wenn Sie Ihre Arbeit zuerst abschließen möchten, klicken Sie auf Abbrechen; die Aktualisierungsverwaltung bietet die Aktualisierung beim nächsten Start erneut an."
      waiting="Bitte warten Sie, während Quorv Lumera geschlossen wird..."; go="&amp;Weiter"; stop="&amp;Abbrechen" ;;
    he_IL)
      caption="עדכון Quorv Lumera"
      message="יש לסגור את Quorv Lumera כדי שניתן יהיה להתקין את העדכון. לחצו על המשך כדי לסגור אותו עכשיו, או על ביטול כדי להתקין את העדכון במועד אחר."
      [ -z "$more" ] || message="$message מסמכים פתוחים יישארו במקומם: Quorv Lumera ישאל על שינויים שלא נשמרו לפני שייסגר, וייפתח שוב מעצמו לאחר ההתקנה."
      waiting="נא להמתין בזמן ש-Quorv Lumera נסגר..."; go="&amp;המשך"; stop="&amp;ביטול" ;;
  esac
}

# One picture: language, DPI, long message or not, phase, output file.
shoot() {
  local tag=$1 shot_dpi=$2 more=$3 shot_phase=$4 out=$5 x y w h app host
  texts "$tag" "$more"
  {
    printf '<PrePostApp><CmdLine>/app Lumera /mdiwc OxmScreenshotApp /mdiwn "%s" /rk HKCU /rsk Software\\OXMScreenshot /rv Folder /exeapp oxm_product_app.exe</CmdLine>\n' "$title"
    printf '<LocalizedStrings>\n'
    printf '<S Identification="%s"><%s>%s</%s></S>\n' \
      IDS_SHUTDOWN_TITLE "$tag" "$caption" "$tag" IDS_AUTOSHUTDOWN_MSG_LUM "$tag" "$message" "$tag" \
      IDS_PLEASEWAIT_MSG_LUM "$tag" "$waiting" "$tag" IDS_SHUTDOWN_CONTINUE "$tag" "$go" "$tag" \
      IDS_SHUTDOWN_CANCEL "$tag" "$stop" "$tag"
    printf '</LocalizedStrings></PrePostApp>\n'
  } >"$work/blob.xml"
  set_dpi "$shot_dpi"
  if [ "$tag" = he_IL ]; then dialog_font 'DejaVu Sans'; else dialog_font Tahoma; fi
  cd "$bin"
  wine oxm_product_app.exe --class OxmScreenshotApp --title "$title" --on-close ignore --lifetime 120000 \
    >/dev/null 2>&1 &
  app=$!
  sleep 2
  wine oxm_host.exe preapp "@$(winepath -w "$work/blob.xml")" "$tag" >"$work/host.txt" 2>&1 &
  host=$!
  wine oxm_prompt_press.exe --timeout 60000 "$caption"
  if [ "$shot_phase" = waiting ]; then
    wine oxm_prompt_press.exe "$caption" continue
    sleep "$seconds"
  else
    sleep 1  # the prompt puts itself in place once shown
  fi
  read -r x y w h < <(wine oxm_prompt_press.exe --rect "$caption" | tr -d '\r')
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$work/shot.png"
  wine oxm_prompt_press.exe "$caption" cancel
  wait "$host" || true
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  cd "$here"
  set_dpi 96
  dialog_font Tahoma
  mkdir -p "$(dirname "$out")"
  cp "$work/shot.png" "$out"
  echo "screenshot-prompt: saved $out (${w}x${h}, $tag at $shot_dpi DPI)"
}

# Where a picture goes: under its own name in the --into folder, else where it was asked for.
place() {
  if [ -n "$into" ]; then echo "$into/$(basename "$1")"; else echo "$1"; fi
}

if [ -n "$all" ]; then
  shoot en_US 96 "" waiting "$(place "$here/docs/shutdown-prompt.png")"
  shoot de_DE 144 1 prompt "$(place "$here/docs/shutdown-prompt-de-144.png")"
  shoot he_IL 96 "" prompt "$(place "$here/docs/shutdown-prompt-he.png")"
else
  shoot "$language" "$dpi" "$long" "$phase" "$(place "$output")"
fi
