# Sourced by the scripts: bootstraps when something is missing, builds, and starts the
# persistent wineserver and a virtual display for the run.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# As root, prepares the machine, then runs the calling script again as the user oxm with its
# own build and Wine prefix (per checkout), so that the tests see the denials a user sees.
oxm_drop_root() {
  [ "$(id -u)" -eq 0 ] && [ -z "${OXM_ALLOW_ROOT:-}" ] || return 0
  local script="$1"; shift
  "$here/tools/bootstrap.sh" --system
  local key src home
  key=$(printf '%s' "$here" | sha1sum | cut -c1-12)
  home=$(getent passwd oxm | cut -d: -f6)
  src="$here"
  if ! runuser -u oxm -- test -r "$here/CMakeLists.txt"; then
    src="$home/src/$key"
    rm -rf "$src"; mkdir -p "$src"
    tar -C "$here" --exclude=./.deps --exclude=./build -cf - . | tar -C "$src" -xf -
    chown -R oxm: "$home/src"
  fi
  exec runuser -u oxm -- env HOME="$home" PATH="$PATH" OXM_DEPS="$home/.oxm/$key/deps" WINEPREFIX="$home/.oxm/$key/deps/wineprefix" \
    OXM_BUILD="$home/.oxm/$key/build" bash "$src/tools/$script" "$@"
}
export OXM_DEPS="${OXM_DEPS:-$here/.deps}"
export WINEPREFIX="${WINEPREFIX:-$OXM_DEPS/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
build="${OXM_BUILD:-$here/build}"

oxm_ready() {
  command -v i686-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null &&
    command -v Xvfb >/dev/null && command -v clang-14 >/dev/null &&
    [ -f "$OXM_DEPS/expat-i686/lib/libexpat.a" ] && [ -f "$WINEPREFIX/system.reg" ] &&
    [ -d /usr/src/googletest ] && [ -f /usr/include/expat.h ]
}

oxm_bootstrap() {
  oxm_ready || "$here/tools/bootstrap.sh"
}

oxm_build() {
  cmake -S "$here" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOXM_DEPS="$OXM_DEPS" >/dev/null
  cmake --build "$build" -j"$(nproc)"
}

# The pure logic built natively with clang and the sanitizers, for the fuzz targets.
oxm_build_native() {
  CC=clang-14 CXX=clang++-14 cmake -S "$here/tests/native" -B "$build-native" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build-native" -j"$(nproc)"
}

oxm_start_display() {
  # A display of our own, so that dialog tests never reach a user's desktop.
  if [ -z "${OXM_KEEP_DISPLAY:-}" ]; then
    local n
    for n in $(seq 91 140); do
      [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
      Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
      OXM_XVFB_PID=$!
      export DISPLAY=":$n"
      for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
      break
    done
  fi
}

oxm_start_wineserver() {
  wineserver -p >/dev/null 2>&1 &
  wine cmd /c exit >/dev/null 2>&1 || true
}

oxm_stop() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "${OXM_XVFB_PID:-}" ] && kill "$OXM_XVFB_PID" 2>/dev/null || true
}
