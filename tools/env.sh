# Sourced by the scripts: bootstraps when something is missing, builds, and starts the
# persistent wineserver and a virtual display for the run.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  echo "env.sh holds what the other tools/*.sh scripts share; they source it (see their --help)."
  case "${1:-}" in -h|--help) exit 0 ;; *) exit 64 ;; esac
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
oxm_me=${oxm_me:-$(basename "$0" .sh)}

# Parallelism of the builds and the tests: OXM_JOBS, else the number of cores.
oxm_jobs() {
  case "${OXM_JOBS:-}" in
    ''|*[!0-9]*|0) nproc ;;
    *) printf '%s\n' "$OXM_JOBS" ;;
  esac
}

oxm_verbose() { [ -n "${OXM_VERBOSE:-}" ] && [ "${OXM_VERBOSE}" != 0 ]; }

# Runs one phase of the work with its output in LOG, printing only TEXT (OXM_VERBOSE=1 shows
# everything). On failure it prints the last lines of the log and where it is.
oxm_phase() {
  local text="$1" logfile="$2" status errexit=0
  shift 2
  mkdir -p "$(dirname "$logfile")"
  printf '%s: %s\n' "$oxm_me" "$text"
  printf '\n=== %s %s\n' "$(date -u '+%F %T')" "$text" >>"$logfile"
  [[ $- == *e* ]] && errexit=1
  set +e
  if oxm_verbose; then
    ( set -e; "$@" ) 2>&1 | tee -a "$logfile"
    status=${PIPESTATUS[0]}
  else
    ( set -e; "$@" ) >>"$logfile" 2>&1 </dev/null
    status=$?
  fi
  [ "$errexit" = 1 ] && set -e
  if [ "$status" -ne 0 ]; then
    {
      printf '%s: %s failed (exit %s); the last lines of %s:\n' "$oxm_me" "${text%% (*}" "$status" "$logfile"
      tail -n 30 "$logfile" | sed 's/^/    /'
      printf '%s: the whole log is %s\n' "$oxm_me" "$logfile"
    } >&2
  fi
  return "$status"
}

# The build user's folders for this checkout when started as root: ~oxm/.oxm/KEY (KEY: the
# first 12 hex digits of the SHA-1 of the checkout's path).
oxm_user_base() {
  local key home
  key=$(printf '%s' "$here" | sha1sum | cut -c1-12)
  home=$(getent passwd oxm | cut -d: -f6)
  printf '%s/.oxm/%s\n' "$home" "$key"
}

# Rewrites only @FILE arguments: a relative FILE that exists becomes absolute (the command may
# run in another folder), and one the build user cannot read is refused. Every other argument
# is passed as it is, a bare word such as "actions" too, even where a file of that name lies;
# paths under build/ then name the build user's build folder, since the command runs there.
# Prints the arguments NUL-separated.
oxm_user_args() {
  local arg path status=0
  for arg in "$@"; do
    case "$arg" in
      @build/*|@build\\*|@) ;;
      @*)
        path="${arg#@}"
        if [ -e "$path" ]; then
          case "$path" in /*) ;; *) path="$PWD/$path" ;; esac
          if ! runuser -u oxm -- test -r "$path"; then
            printf '%s: %s cannot be read by the user oxm, who runs the build and Wine; make it readable for others (its folders too) or copy it to /tmp\n' \
              "$oxm_me" "$path" >&2
            status=66
          fi
          arg="@$path"
        fi ;;
    esac
    printf '%s\0' "$arg"
  done
  return "$status"
}

# As root, prepares the machine, then runs the calling script again as the user oxm with its
# own build and Wine prefix (per checkout), so that the tests see the denials a user sees.
oxm_drop_root() {
  [ "$(id -u)" -eq 0 ] && [ -z "${OXM_ALLOW_ROOT:-}" ] || return 0
  local script="$1"; shift
  local base home src args=()
  if ! id oxm >/dev/null 2>&1; then
    printf '%s: creating the user oxm, who runs the builds and tests\n' "$oxm_me"
    useradd -m -s /bin/bash oxm
  fi
  home=$(getent passwd oxm | cut -d: -f6)
  base=$(oxm_user_base)
  install -d -o oxm -g oxm "$home/.oxm" "$base" "$base/deps" "$base/deps/logs"
  OXM_DEPS="$base/deps" oxm_me="$oxm_me" "$here/tools/bootstrap.sh" --system
  chown -R oxm: "$base/deps/logs"
  src="$here"
  if ! runuser -u oxm -- test -r "$here/CMakeLists.txt"; then
    src="$home/src/${base##*/}"
    rm -rf "$src"; mkdir -p "$src"
    tar -C "$here" --exclude=./.deps --exclude=./build -cf - . | tar -C "$src" -xf -
    chown -R oxm: "$home/src"
  fi
  local mapped
  mapped=$(oxm_user_args "$@" | base64 -w0) || exit 66
  [ -n "$mapped" ] && mapfile -d '' args < <(printf '%s' "$mapped" | base64 -d)
  # From the checkout, relative paths under build/ then name the build user's build folder.
  if [ "$PWD" = "$here" ] || ! runuser -u oxm -- test -x "$PWD"; then
    cd "$base"
  fi
  exec runuser -u oxm -- env HOME="$home" PATH="$PATH" OXM_DEPS="$base/deps" WINEPREFIX="$base/deps/wineprefix" \
    OXM_BUILD="$base/build" OXM_STARTED_AS_ROOT=1 OXM_JOBS="${OXM_JOBS:-}" OXM_VERBOSE="${OXM_VERBOSE:-}" \
    OXM_KEEP_DISPLAY="${OXM_KEEP_DISPLAY:-}" OXM_FAULT_SWEEP="${OXM_FAULT_SWEEP:-}" ${DISPLAY:+DISPLAY="$DISPLAY"} \
    bash "$src/tools/$script" "${args[@]}"
}
# Wine turns Unix file names into Windows ones through the locale's character set, so names
# outside ASCII need a UTF-8 locale (a minimal system has none set).
[ "$(locale charmap 2>/dev/null)" = UTF-8 ] || export LC_ALL=C.UTF-8
export OXM_DEPS="${OXM_DEPS:-$here/.deps}"
export WINEPREFIX="${WINEPREFIX:-$OXM_DEPS/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
build="${OXM_BUILD:-$here/build}"
oxm_logs="$OXM_DEPS/logs"

# The flags expat is built with, the library's own hardening; a build with other flags is redone.
oxm_expat_flags="-fstack-protector-strong -D_FORTIFY_SOURCE=2"
oxm_expat_ready() {
  [ -f "$OXM_DEPS/expat-i686/lib/libexpat.a" ] && [ -f "$OXM_DEPS/expat-i686/COPYING" ] &&
    [ "$(cat "$OXM_DEPS/expat-i686/BUILD-FLAGS" 2>/dev/null)" = "$oxm_expat_flags" ]
}
# Which expat revision is built, and in one line when the archive lists a newer one it did
# not serve.
oxm_expat_report() {
  local prefix="$OXM_DEPS/expat-i686" built candidate
  built=$(cut -d' ' -f2 "$prefix/DEBIAN-SOURCE-VERSION")
  candidate=$(cut -d' ' -f2 "$prefix/DEBIAN-SOURCE-CANDIDATE" 2>/dev/null || echo "$built")
  echo "$oxm_me: expat $built (Debian source, hashes checked through apt)"
  [ "$candidate" = "$built" ] ||
    echo "$oxm_me: expat $built is OLDER than $candidate, the newest revision the archive lists, whose source it does not serve"
}

oxm_ready() {
  command -v i686-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null &&
    command -v Xvfb >/dev/null && command -v clang-14 >/dev/null && command -v evilwm >/dev/null &&
    command -v zip >/dev/null && oxm_expat_ready && [ -f "$WINEPREFIX/system.reg" ] &&
    grep -q '"DefaultConnectionSettings"' "$WINEPREFIX/user.reg" 2>/dev/null &&
    [ -d /usr/src/googletest ] && [ -f /usr/include/expat.h ]
}

oxm_bootstrap() {
  oxm_ready || oxm_me="$oxm_me" "$here/tools/bootstrap.sh"
}

oxm_build_steps() {
  cmake -S "$here" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOXM_DEPS="$OXM_DEPS"
  cmake --build "$build" -j"$(oxm_jobs)"
}

oxm_build() {
  local text="building (about 1 min)…"
  [ -f "$build/bin/OXMProduct.oxp" ] && text="building what changed…"
  oxm_phase "$text" "$oxm_logs/build.log" oxm_build_steps
}

# The pure logic built natively with clang and the sanitizers, for the fuzz targets.
oxm_build_native_steps() {
  CC=clang-14 CXX=clang++-14 cmake -S "$here/tests/native" -B "$build-native" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$build-native" -j"$(oxm_jobs)"
}

oxm_build_native() {
  local text="building the native part (about 10 s)…"
  [ -f "$build-native/CMakeCache.txt" ] && text="building what changed in the native part…"
  oxm_phase "$text" "$oxm_logs/build.log" oxm_build_native_steps
}

# Starts Xvfb on a free display (chosen by Xvfb itself, so that parallel runs never take the
# same one) with the small window manager beside it, unless NO_WM is given: without a window
# manager Wine waits 2 s for every window it hides. Prints "DISPLAY XVFB_PID WM_PID".
oxm_new_display() {
  local mode="${1:-}" fifo number xvfb wm=0
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb=$!
  read -r -t 20 number <"$fifo" || number=""
  rm -f "$fifo"
  [ -n "$number" ] || { kill "$xvfb" 2>/dev/null; echo "$oxm_me: Xvfb did not start" >&2; return 1; }
  if [ "$mode" != NO_WM ]; then
    evilwm -display ":$number" -fn fixed >/dev/null 2>&1 &
    wm=$!
  fi
  printf ':%s %s %s\n' "$number" "$xvfb" "$wm"
}

oxm_start_display() {
  # A display of our own, so that dialog tests never reach a user's desktop.
  if [ -z "${OXM_KEEP_DISPLAY:-}" ]; then
    local line
    line=$(oxm_new_display "${1:-}")
    read -r DISPLAY OXM_XVFB_PID OXM_WM_PID <<<"$line"
    export DISPLAY
  fi
}

oxm_start_wineserver() {
  wineserver -p >/dev/null 2>&1 &
  wine cmd /c exit >/dev/null 2>&1 || true
}

oxm_stop() {
  wineserver -k >/dev/null 2>&1 || true
  [ "${OXM_WM_PID:-0}" != 0 ] && kill "$OXM_WM_PID" 2>/dev/null || true
  [ -n "${OXM_XVFB_PID:-}" ] && kill "$OXM_XVFB_PID" 2>/dev/null || true
}

# Test slots: one Wine prefix, wineserver and display each, picked by tools/wine-run.sh from
# the resource CTest gives a test. A slot's prefix is a copy of the main one: the large files
# of C:\windows are hard links (nothing writes them in place), everything else is copied.
oxm_slots_dir="$OXM_DEPS/slots"

oxm_make_slot_prefix() {
  local slot="$1" target="$oxm_slots_dir/$1/wineprefix" tmp
  [ -f "$target/system.reg" ] && return 0
  tmp="$oxm_slots_dir/$slot/wineprefix.new"
  rm -rf "$tmp" "$target"; mkdir -p "$tmp"
  ( cd "$WINEPREFIX" && find . -mindepth 1 -maxdepth 1 ! -name drive_c -exec cp -a {} "$tmp/" \; )
  mkdir -p "$tmp/drive_c"
  ( cd "$WINEPREFIX/drive_c" && find . -mindepth 1 -maxdepth 1 ! -name windows -exec cp -a {} "$tmp/drive_c/" \; )
  cp -al "$WINEPREFIX/drive_c/windows" "$tmp/drive_c/windows"
  find "$tmp/drive_c/windows" -type f -size -64k -links +1 -exec sh -c \
    'for f; do cp -p "$f" "$f.copy" && mv -f "$f.copy" "$f"; done' sh {} +
  rm -f "$tmp/wineserver"
  mv "$tmp" "$target"
}

oxm_start_slots() {
  local count="$1" slot line pids=()
  mkdir -p "$oxm_slots_dir"
  for slot in $(seq 0 $((count - 1))); do
    [ -f "$oxm_slots_dir/$slot/wineprefix/system.reg" ] && continue
    # Copies are taken of a prefix whose server has written everything out.
    timeout 30 wineserver -w >/dev/null 2>&1 || wineserver -k >/dev/null 2>&1 || true
    oxm_make_slot_prefix "$slot"
  done
  for slot in $(seq 0 $((count - 1))); do
    line=$(oxm_new_display) || return 1
    read -r display xvfb wm <<<"$line"
    printf '%s %s\n' "$xvfb" "$wm" >"$oxm_slots_dir/$slot/pids"
    printf '%s\n' "$display" >"$oxm_slots_dir/$slot/display"
    ( export WINEPREFIX="$oxm_slots_dir/$slot/wineprefix" DISPLAY="$display"
      wineserver -p >/dev/null 2>&1 &
      wine cmd /c exit >/dev/null 2>&1 || true
      oxm_start_desktop ) &
    pids+=($!)
  done
  local failed=0
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  [ "$failed" -eq 0 ] || return 1
  {
    printf '{"version": {"major": 1, "minor": 0}, "local": [{"wine": ['
    for slot in $(seq 0 $((count - 1))); do
      [ "$slot" -gt 0 ] && printf ', '
      printf '{"id": "%s", "slots": 1}' "$slot"
    done
    printf ']}]}\n'
  } >"$oxm_slots_dir/resources.json"
}

# The prefix's desktop process, started here with its standard streams on /dev/null and kept
# for the life of the wineserver by tools/substitutes/slot_desktop (why: see its source). Without it the
# first test that opens a window would start the desktop process, which would keep that test's
# output pipe open after the test ended and CTest would wait for the test's time-out.
oxm_start_desktop() {
  local fifo ready=""
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  wine "$build/bin/oxm_slot_desktop.exe" </dev/null >"$fifo" 2>/dev/null &
  read -r -t 120 ready <"$fifo" || ready=""
  rm -f "$fifo"
  [ "${ready%$'\r'}" = ready ] || { echo "$oxm_me: the desktop of $WINEPREFIX did not start" >&2; return 1; }
}

oxm_stop_slots() {
  local slot pid
  for slot in "$oxm_slots_dir"/*/; do
    [ -f "$slot/pids" ] || continue
    WINEPREFIX="${slot%/}/wineprefix" wineserver -k >/dev/null 2>&1 || true
    for pid in $(cat "$slot/pids"); do
      [ "$pid" != 0 ] && kill "$pid" 2>/dev/null || true
    done
    rm -f "$slot/pids" "$slot/display"
  done
}
