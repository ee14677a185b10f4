#!/usr/bin/env bash
# Prepares a fresh Debian 12 machine for building and testing the plug-in: packages, the i686
# expat build and the Wine prefix. Safe to run again, also after an interrupted run.
#
#   tools/bootstrap.sh [--system]
#
# --system does only what needs root (packages, source lines, the user oxm). Without root it
# uses sudo; without either it names the missing packages and exits 1. Package and build output
# goes to DEPS/logs/bootstrap.log (OXM_VERBOSE=1 shows it); OXM_JOBS limits the build jobs.
set -euo pipefail
case "${1:-}" in
  -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  --system|'') ;;
  *) echo "bootstrap: unknown argument $1 (see --help)" >&2; exit 64 ;;
esac
oxm_me=${oxm_me:-bootstrap}
source "$(dirname "$0")/env.sh"
deps="$OXM_DEPS"
export DEBIAN_FRONTEND=noninteractive
logfile="$oxm_logs/bootstrap.log"
[ "$(id -u)" -eq 0 ] && [ "${1:-}" = --system ] && logfile="$oxm_logs/system.log"
mkdir -p "$oxm_logs"

# The packages the build and the tests need, one a line.
pkgs=(
  g++-mingw-w64-i686-posix
  wine
  wine32:i386
  xvfb
  xauth
  evilwm
  dpkg-dev
  cmake
  make
  googletest
  clang-14
  libclang-rt-14-dev
  libfuzzer-14-dev
  libexpat1-dev
  python3
  x11-apps
  imagemagick
  fonts-wine
  fonts-dejavu-core
  openssl
  osslsigncode
  zip
  ca-certificates
  nginx-light
  haproxy
  tinyproxy
)

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then as_root=(sudo); else as_root=(missing-root); fi
fi
# Stops with what is missing when neither root nor sudo can do the work.
need_root() {
  [ "${as_root[*]}" = missing-root ] || return 0
  {
    echo "$oxm_me: $1, which needs root, and sudo is not installed."
    [ -n "${2:-}" ] && echo "$oxm_me: missing packages: $2"
    echo "$oxm_me: run this command as root (it then builds and tests as the user oxm), or install sudo."
  } >&2
  exit 1
}

# --- Source lines for apt-get source (expat): decided from what apt itself knows. ---
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
srcdir=/etc/apt/sources.list.d
# The deb-src counterpart of every Debian entry, deb822 stanzas and one-line entries alike.
source_stanzas() {
  local f
  for f in "$srcdir"/*.sources; do
    [ -f "$f" ] || continue
    awk -v codename="$codename" '
      function flush() {
        if (stanza != "" && isdeb && ours && !enabled_no) { sub(/\n$/, "", stanza); print stanza "\n" }
        stanza = ""; isdeb = 0; ours = 0; enabled_no = 0
      }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ { isdeb = ($0 ~ /[ \t]deb([ \t]|$)/) && ($0 !~ /deb-src/); stanza = stanza "Types: deb-src\n"; next }
      /^Suites:/ { n = split($0, s, /[ \t]+/); for (i = 2; i <= n; i++) if (s[i] ~ ("^" codename "(-|$)")) ours = 1 }
      /^Enabled:[ \t]*no/ { enabled_no = 1 }
      { stanza = stanza $0 "\n" }
      END { flush() }' "$f"
  done
}
# A URI the stanzas already cover is left out: apt refuses one archive with two Signed-By.
source_lines() {
  local f covered
  covered=$(printf '%s\n' "$1" | awk '/^URIs:/ { for (i = 2; i <= NF; i++) { u = $i; sub(/\/$/, "", u); print u } }')
  for f in /etc/apt/sources.list "$srcdir"/*.list; do
    [ -f "$f" ] || continue
    awk -v codename="$codename" -v covered="$covered" '
      BEGIN { n = split(covered, c, "\n"); for (k = 1; k <= n; k++) skip[c[k]] = 1 }
      $1 != "deb" { next }
      { i = 2; if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ } }
      { u = $i; sub(/\/$/, "", u) }
      !(u in skip) && ($(i + 1)) ~ ("^" codename "(-|$)") { sub(/^deb/, "deb-src"); print }' "$f"
  done
}
# Writes FILE with TEXT atomically (a complete file or none), only when TEXT holds something.
write_source_file() {
  local file="$1" text="$2" tmp
  [ -n "$text" ] || return 0
  tmp=$("${as_root[@]}" mktemp /etc/apt/.oxm-src.XXXXXX)
  printf '# Source entries for apt-get source, added by the plug-in'"'"'s tools/bootstrap.sh.\n%s\n' "$text" |
    "${as_root[@]}" tee "$tmp" >/dev/null
  "${as_root[@]}" chmod 644 "$tmp"
  "${as_root[@]}" mv -f "$tmp" "$file"
}
has_expat_source() { apt-cache showsrc expat 2>/dev/null | grep '^Package: expat' >/dev/null; }
# What an interrupted run can leave: a temporary file, or an empty list that stops the next run.
repair_sources() {
  local f
  for f in /etc/apt/.oxm-src.* "$srcdir"/debian-src.sources "$srcdir"/oxm-src.sources "$srcdir"/oxm-src.list; do
    [ -e "$f" ] || continue
    case "$f" in
      /etc/apt/.oxm-src.*) "${as_root[@]}" rm -f "$f" ;;
      *) grep -qv '^[[:space:]]*\(#.*\)\{0,1\}$' "$f" || "${as_root[@]}" rm -f "$f" ;;
    esac
  done
}
add_source_entries() {
  local stanzas
  stanzas=$(source_stanzas)
  write_source_file "$srcdir/oxm-src.sources" "$stanzas"
  write_source_file "$srcdir/oxm-src.list" "$(source_lines "$stanzas")"
  "${as_root[@]}" apt-get update
}

missing_pkgs() {
  local p
  for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep 'install ok installed' >/dev/null || printf '%s ' "$p"
  done
}

repair_needed=0
for f in /etc/apt/.oxm-src.* "$srcdir"/debian-src.sources "$srcdir"/oxm-src.sources "$srcdir"/oxm-src.list; do
  [ -e "$f" ] && ! grep -qv '^[[:space:]]*\(#.*\)\{0,1\}$' "$f" && repair_needed=1
done
if [ "$repair_needed" = 1 ]; then
  need_root "an earlier run left an empty apt source list behind"
  repair_sources
fi
need=$(missing_pkgs)
if ! dpkg --print-foreign-architectures | grep -x i386 >/dev/null; then
  need_root "the i386 architecture must be added for 32-bit Wine" "$need"
  oxm_phase "adding the i386 architecture (about 10 s)…" "$logfile" \
    bash -c "${as_root[*]} dpkg --add-architecture i386 && ${as_root[*]} apt-get update"
fi
if [ -n "$need" ]; then
  need_root "packages are missing" "$need"
  # The web servers are for the tests, which start instances of their own: no service may
  # start while they install (a policy-rc.d answering 101 forbids it).
  policy=/usr/sbin/policy-rc.d
  if ! { [ -x "$policy" ] && { "$policy" nginx start >/dev/null 2>&1; [ $? -eq 101 ]; }; }; then
    [ -e "$policy" ] && "${as_root[@]}" mv "$policy" "$policy.oxm-saved"
    printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" tee "$policy" >/dev/null
    "${as_root[@]}" chmod 755 "$policy"
    trap '"${as_root[@]}" rm -f "$policy"; [ ! -e "$policy.oxm-saved" ] || "${as_root[@]}" mv "$policy.oxm-saved" "$policy"' EXIT
  fi
  install_pkgs() {
    # A stale package list (a mirror that moved on) is refreshed once.
    "${as_root[@]}" apt-get install -y --no-install-recommends $need ||
      { "${as_root[@]}" apt-get update && "${as_root[@]}" apt-get install -y --no-install-recommends $need; }
  }
  oxm_phase "installing packages (about 1 min)…" "$logfile" install_pkgs
fi
if ! has_expat_source; then
  need_root "apt needs source entries (deb-src) to fetch expat's source"
  oxm_phase "adding deb-src entries for expat's source (about 10 s)…" "$logfile" add_source_entries
  has_expat_source || {
    echo "$oxm_me: apt still knows no source of expat; add a deb-src line for Debian $codename to /etc/apt/sources.list" >&2
    exit 1; }
fi

# Tests run as an ordinary user: as root, Windows' read-only files and other denials do not hold.
if [ "$(id -u)" -eq 0 ] && ! id oxm >/dev/null 2>&1; then
  echo "$oxm_me: creating the user oxm, who runs the builds and tests"
  useradd -m -s /bin/bash oxm
fi

# --system: only what needs root (the user parts follow when the scripts run as oxm).
[ "${1:-}" = "--system" ] && exit 0

# expat from Debian's source package, patches applied, built by the i686 toolchain. apt checks
# the downloaded files against the signed archive index; the .dsc and its files are checked
# against the hashes apt lists, so dpkg-source need not check the maintainer's signature
# (which would need the Debian keyrings and only warn without them).
expat_prefix="$deps/expat-i686"
build_expat() {
  local src="$deps/expat-src" v dsc ok=0 versions candidate
  rm -rf "$src" "$expat_prefix"; mkdir -p "$src"; cd "$src"
  # The newest revision the archive serves: the index may list a newer one whose source files
  # the mirror does not have yet; that one is named in DEBIAN-SOURCE-CANDIDATE and reported.
  versions=$(apt-cache showsrc expat | awk '/^Version:/ {print $2}' | sort -u -r -V)
  candidate=$(printf '%s\n' "$versions" | head -n 1)
  for v in $versions; do
    if apt-get source --download-only "expat=$v"; then ok=1; break; fi
    echo "expat: the archive lists $v but serves no source for it"
    rm -f ./*.dsc ./*.tar.* ./*.diff.*
  done
  [ "$ok" = 1 ] || { echo "no expat source could be downloaded"; return 1; }
  dsc=$(ls ./*.dsc)
  # The .dsc's hash as apt lists it for that version, then every file the .dsc names.
  apt-cache showsrc expat | awk -v v="$v" '
      /^Version:/ { this = ($2 == v) } this && /^Checksums-Sha256:/ { f = 1; next }
      f && /^ / { print $1 "  " $3; next } { f = 0 }' | grep '\.dsc$' | sha256sum -c -
  awk '/^Checksums-Sha256:/ { f = 1; next } f && /^ / { print $1 "  " $3; next } { f = 0 }' "$dsc" | sha256sum -c -
  dpkg-source --no-check -x "$dsc" tree
  local tree="$src/tree"
  [ -d "$tree/expat" ] && tree="$tree/expat"
  # Debian's security patches test "#if XML_DTD == 1", as its autotools build
  # defines it; expat's CMake template defines it empty, so give it the value.
  sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$tree/expat_config.h.cmake"
  # The library's own hardening, and no path of this folder in the objects.
  cmake -S "$tree" -B "$src/build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$expat_prefix" \
    -DCMAKE_C_FLAGS="$oxm_expat_flags -ffile-prefix-map=$src=/oxm/expat" \
    -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_TOOLS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF
  cmake --build "$src/build" -j"$(oxm_jobs)"
  cmake --install "$src/build"
  # The licence texts the release's notices quote.
  cp "$src/tree/COPYING" "$expat_prefix/COPYING"
  cp "$src/tree/debian/copyright" "$expat_prefix/debian-copyright"
  echo "expat $v" >"$expat_prefix/DEBIAN-SOURCE-VERSION"
  echo "expat $candidate" >"$expat_prefix/DEBIAN-SOURCE-CANDIDATE"
  printf '%s\n' "$oxm_expat_flags" >"$expat_prefix/BUILD-FLAGS"
  echo "expat: built Debian source version $v into $expat_prefix"
}
mkdir -p "$deps"
if ! oxm_expat_ready; then
  oxm_phase "building expat for i686 from Debian's source (about 10 s)…" "$logfile" build_expat
  oxm_expat_report
fi

# The Wine prefix the tests and the main job use.
prefix="${WINEPREFIX:-$deps/wineprefix}"
make_prefix() {
  mkdir -p "$prefix"
  WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i || true
  WINEPREFIX="$prefix" wineserver -w || true
  [ -f "$prefix/system.reg" ]
}
if [ ! -f "$prefix/system.reg" ]; then
  oxm_phase "creating the Wine prefix $prefix (about 15 s)…" "$logfile" make_prefix
fi
# A crashing test program ends at once instead of waiting in the debugger until CTest gives up.
if ! grep -q '"Debugger"=""' "$prefix/system.reg" 2>/dev/null; then
  WINEPREFIX="$prefix" WINEDEBUG=-all wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /d "" /f >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" wineserver -w || true
fi
# The tests' services are on loopback. With no proxy settings at all Windows detects a proxy
# automatically, which would send every test that pings looking for WPAD on this machine's
# network; the prefix says "direct" instead, and the tests of the proxy settings write their own.
if ! grep -q '"DefaultConnectionSettings"' "$prefix/user.reg" 2>/dev/null; then
  WINEPREFIX="$prefix" WINEDEBUG=-all wine reg add \
    'HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections' /v DefaultConnectionSettings \
    /t REG_BINARY /d 460000000000000001000000000000000000000000000000 /f >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" wineserver -w || true
fi
echo "$oxm_me: machine ready (packages, expat, Wine prefix)"
