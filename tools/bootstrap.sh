#!/usr/bin/env bash
# Prepares a fresh Debian 12 machine for building and testing the plug-in:
# packages, the i686 expat build and the Wine prefix. Safe to run again.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
deps="${OXM_DEPS:-$here/.deps}"
export DEBIAN_FRONTEND=noninteractive
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

log() { printf 'bootstrap: %s\n' "$*"; }

need_pkgs=()
pkgs=(g++-mingw-w64-i686-posix wine wine32:i386 xvfb xauth dpkg-dev cmake make
      googletest clang-14 libclang-rt-14-dev libfuzzer-14-dev libexpat1-dev python3 x11-apps imagemagick fonts-wine
      nginx-light haproxy)
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  log "adding the i386 architecture"
  "${sudo_cmd[@]}" dpkg --add-architecture i386
  "${sudo_cmd[@]}" apt-get update -q
fi
srcfile=/etc/apt/sources.list.d/debian-src.sources
if [ ! -f "$srcfile" ]; then
  log "adding deb-src entries"
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | "${sudo_cmd[@]}" tee "$srcfile" >/dev/null
  "${sudo_cmd[@]}" apt-get update -q
fi
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need_pkgs+=("$p")
done
if [ ${#need_pkgs[@]} -gt 0 ]; then
  log "installing ${need_pkgs[*]}"
  # The web servers are for the tests, which start instances of their own: no service may
  # start while they install (policy-rc.d answering 101 forbids it).
  policy=/usr/sbin/policy-rc.d
  if ! { [ -x "$policy" ] && { "$policy" nginx start >/dev/null 2>&1; [ $? -eq 101 ]; }; }; then
    [ -e "$policy" ] && "${sudo_cmd[@]}" mv "$policy" "$policy.oxm-saved"
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$policy"
    trap '"${sudo_cmd[@]}" rm -f "$policy"; [ ! -e "$policy.oxm-saved" ] || "${sudo_cmd[@]}" mv "$policy.oxm-saved" "$policy"' EXIT
  fi
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${need_pkgs[@]}" || {
    "${sudo_cmd[@]}" apt-get update -q
    "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${need_pkgs[@]}"
  }
fi

# Tests run as an ordinary user: as root, Windows' read-only files and other denials do not hold.
if [ "$(id -u)" -eq 0 ] && ! id oxm >/dev/null 2>&1; then
  log "creating the user oxm that runs the builds and tests"
  useradd -m -s /bin/bash oxm
fi

# --system: only what needs root (the user parts follow when the scripts run as oxm).
[ "${1:-}" = "--system" ] && { log "system ready"; exit 0; }

# expat from Debian's source package, patches applied, built by the i686 toolchain.
mkdir -p "$deps"
expat_prefix="$deps/expat-i686"
if [ ! -f "$expat_prefix/lib/libexpat.a" ] && [ ! -f "$expat_prefix/lib/libexpatMD.a" ]; then
  src="$deps/expat-src"
  rm -rf "$src"; mkdir -p "$src"
  ( cd "$src"
    ok=0
    for v in $(apt-cache showsrc expat | awk '/^Version:/ {print $2}'); do
      if apt-get source --download-only "expat=$v" >/dev/null 2>&1; then ok=1; break; fi
    done
    [ "$ok" = 1 ] || { echo "bootstrap: no expat source could be downloaded" >&2; exit 1; }
    dpkg-source -x ./*.dsc tree >/dev/null )
  tree="$src/tree"
  [ -d "$tree/expat" ] && tree="$tree/expat"
  # Debian's security patches test "#if XML_DTD == 1", as its autotools build
  # defines it; expat's CMake template defines it empty, so give it the value.
  sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$tree/expat_config.h.cmake"
  cmake -S "$tree" -B "$src/build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$expat_prefix" \
    -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_TOOLS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF >/dev/null
  cmake --build "$src/build" -j"$(nproc)" >/dev/null
  cmake --install "$src/build" >/dev/null
  log "expat built into $expat_prefix"
fi

# The Wine prefix the tests and the main job use.
prefix="${WINEPREFIX:-$deps/wineprefix}"
if [ ! -f "$prefix/system.reg" ]; then
  log "creating the Wine prefix $prefix"
  mkdir -p "$prefix"
  WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" wineserver -w || true
fi
# A crashing test program ends at once instead of waiting in the debugger until CTest gives up.
if ! grep -q '"Debugger"=""' "$prefix/system.reg" 2>/dev/null; then
  WINEPREFIX="$prefix" WINEDEBUG=-all wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /d "" /f >/dev/null 2>&1 || true
fi
log "ready"
