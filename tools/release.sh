#!/usr/bin/env bash
# Makes the release a vendor ships: builds the plug-in alone (no tests) from a fresh folder,
# installs it and makes the ZIP, all reproducibly (the same commit gives the same bytes).
#
#   tools/release.sh [--out DIR] [--finder-host HOST[:PORT]]
#
# DIR (default dist/ in the checkout; started as root: ~oxm/.oxm/KEY/dist) receives
# OXMProduct-VERSION/ (the stripped DLL, its debug file, include/, docs/, tools/symbolize.sh,
# THIRD-PARTY-NOTICES, OXMProduct.spdx.json, SHA256SUMS), OXMProduct-VERSION.zip of that folder
# and OXMProduct-VERSION.zip.sha256. --finder-host sets the plug-in finder service's host that
# MapMissingCompURL puts into its URLs (default: the placeholder pluginfinder.example.com).
# SOURCE_DATE_EPOCH and OXM_BUILD_NUMBER default to the commit's time and number of commits.
set -euo pipefail
case "${1:-}" in -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
source "$(dirname "$0")/env.sh"
oxm_drop_root release.sh "$@"

out="" finder=""
while [ $# -gt 0 ]; do
  case "$1" in
    --out) [ $# -ge 2 ] || { echo "$oxm_me: --out needs a folder" >&2; exit 64; }; out="$2"; shift 2 ;;
    --finder-host) [ $# -ge 2 ] || { echo "$oxm_me: --finder-host needs a host" >&2; exit 64; }; finder="$2"; shift 2 ;;
    *) echo "$oxm_me: unknown argument $1 (see --help)" >&2; exit 64 ;;
  esac
done
if [ -z "$out" ]; then
  if [ -n "${OXM_STARTED_AS_ROOT:-}" ]; then out="$(dirname "$build")/dist"; else out="$here/dist"; fi
fi
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
oxm_bootstrap

git_in() { git -c safe.directory='*' -C "$here" "$@" 2>/dev/null; }
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then SOURCE_DATE_EPOCH=$(git_in log -1 --format=%ct || echo 0); fi
if [ -z "${OXM_BUILD_NUMBER:-}" ]; then OXM_BUILD_NUMBER=$(git_in rev-list --count HEAD || echo 0); fi
export SOURCE_DATE_EPOCH OXM_BUILD_NUMBER
if [ -n "$(git_in status --porcelain --untracked-files=no || true)" ]; then
  echo "$oxm_me: the checkout has uncommitted changes: this release is not the commit's"
fi
[ -n "$finder" ] || echo "$oxm_me: the finder's host is the placeholder pluginfinder.example.com (--finder-host sets it)"

release_build="${OXM_RELEASE_BUILD:-$build-release}"
release_steps() {
  rm -rf "$release_build"
  cmake -S "$here" -B "$release_build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DOXM_DEPS="$OXM_DEPS" \
    ${finder:+-DPluginFinderHost="$finder"}
  cmake --build "$release_build" -j"$(oxm_jobs)"
}
oxm_phase "building the release (about 1 min)…" "$oxm_logs/release.log" release_steps
version=$(cat "$release_build/full-version.txt")
name="OXMProduct-$version"
stage="$out/$name"

package_steps() {
  rm -rf "$stage" "$out/$name.zip" "$out/$name.zip.sha256"
  mkdir -p "$out"
  cmake --install "$release_build" --prefix "$stage"
  # Modes and times are the same whoever builds, whenever: the ZIP stores both.
  find "$stage" -type d -exec chmod 755 {} +
  find "$stage" -type f -exec chmod 644 {} +
  chmod 755 "$stage/tools/symbolize.sh"
  find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  ( cd "$out" && find "$name" -type f | LC_ALL=C sort | TZ=UTC zip -X -D -q -@ "$name.zip" )
  ( cd "$out" && sha256sum "$name.zip" >"$name.zip.sha256" )
}
oxm_phase "packaging $name…" "$oxm_logs/release.log" package_steps
oxm_expat_report
echo "$oxm_me: $stage/"
sed 's/^/    /' "$stage/SHA256SUMS"
echo "$oxm_me: $(cat "$out/$name.zip.sha256" | sed "s|  |  $out/|")"
