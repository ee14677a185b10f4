#!/usr/bin/env bash
# Builds the release twice, from two copies of the checkout at different paths, by two "users"
# (other HOME, umask, time zone and locale), the second started a few seconds later, and
# compares: the DLL, its debug file, the ZIP and every file of the two trees must be byte for
# byte the same, and no path of either copy may appear in them. Then checks what the release
# holds: the stripped DLL and its debug link, SHA256SUMS, the ZIP's listing, the SPDX bill of
# materials, the notices, and tools/symbolize.sh on an address of a known function.
#
#   tests/release_test.sh   (OXM_DEPS: the bootstrapped folder with expat)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The commit's time and number, as tools/release.sh takes them, for copies that have no git.
git_in() { git -c safe.directory='*' -C "$here" "$@" 2>/dev/null; }
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git_in log -1 --format=%ct || echo 0)}"
export OXM_BUILD_NUMBER="${OXM_BUILD_NUMBER:-$(git_in rev-list --count HEAD || echo 0)}"
copy_checkout() {
  mkdir -p "$1"
  tar -C "$here" --exclude=./.deps --exclude=./build --exclude=./build-native --exclude=./build-release --exclude=./dist \
    --exclude=./.git -cf - . | tar -C "$1" -xf -
}
first="$work/a/OXMProduct"
second="$work/second-checkout-at-a-longer-path/src"
copy_checkout "$first"
copy_checkout "$second"
jobs=$(( (${OXM_JOBS:-$(nproc)} + 1) / 2 ))
release() {  # DIR HOME UMASK TZ LANG
  mkdir -p "$2"
  ( cd "$1" && umask "$3" && HOME="$2" TZ="$4" LC_ALL="$5" OXM_JOBS="$jobs" OXM_BUILD="$1/build" \
      bash tools/release.sh --out "$1/dist" ) >"$1.log" 2>&1
}
release "$first" "$work/home-one" 022 UTC C.UTF-8 & pids+=($!)
sleep 3
release "$second" "$work/home-two" 077 Asia/Tokyo C & pids+=($!)
wait "${pids[0]}" || fail "the first release failed: $(tail -20 "$first.log")"
wait "${pids[1]}" || fail "the second release failed: $(tail -20 "$second.log")"
pids=()

version=$(cat "$first/build-release/full-version.txt")
name="OXMProduct-$version"
one="$first/dist" two="$second/dist"
for f in "$name/OXMProduct.oxp" "$name/OXMProduct.oxp.debug" "$name.zip"; do
  [ -f "$one/$f" ] || fail "the release lacks $f"
  cmp -s "$one/$f" "$two/$f" || fail "$f differs between the two builds"
  echo "same: $(cd "$one" && sha256sum "$f")"
done
diff -r "$one" "$two" >"$work/diff.txt" || fail "the two releases differ: $(head -20 "$work/diff.txt")"
for path in "$first" "$second" "$work" "$HOME"; do
  grep -r -l -F "$path" "$one" "$two" >"$work/leak.txt" && fail "a path ($path) is in $(head -3 "$work/leak.txt")"
done

# What the release holds.
tree="$one/$name"
( cd "$tree" && sha256sum -c --quiet SHA256SUMS ) || fail "SHA256SUMS does not match the files"
listed=$(cd "$tree" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort)
[ "$(awk '{ print $2 }' "$tree/SHA256SUMS")" = "$listed" ] || fail "SHA256SUMS does not list every file once"
zipped=$(unzip -Z1 "$one/$name.zip")
[ "$zipped" = "$(cd "$one" && find "$name" -type f | LC_ALL=C sort)" ] || fail "the ZIP does not hold the tree: $zipped"
( cd "$one" && sha256sum -c --quiet "$name.zip.sha256" ) || fail "the ZIP's checksum file does not match"
for f in include/client/plugin_contract.h include/protocol/host_protocol.h docs/host-contract.md docs/deploying.md \
         tools/symbolize.sh THIRD-PARTY-NOTICES OXMProduct.spdx.json; do
  [ -f "$tree/$f" ] || fail "the release lacks $f"
done
objdump=i686-w64-mingw32-objdump
"$objdump" -h "$tree/OXMProduct.oxp" | grep -q ' \.debug_' && fail "the shipped DLL carries debug sections"
"$objdump" -h "$tree/OXMProduct.oxp" | grep -q ' \.gnu_debuglink ' || fail "the shipped DLL names no debug file"
[ "$(stat -c %s "$tree/OXMProduct.oxp")" -lt 2000000 ] || fail "the shipped DLL is not stripped"
expat=$(cut -d' ' -f2 "$OXM_DEPS/expat-i686/DEBIAN-SOURCE-VERSION")
python3 - "$tree/OXMProduct.spdx.json" "$version" "$expat" <<'PY' || fail "the bill of materials is not what it should be"
import json, sys
doc = json.load(open(sys.argv[1]))
version, expat = sys.argv[2], sys.argv[3]
assert doc["spdxVersion"] == "SPDX-2.3" and doc["dataLicense"] == "CC0-1.0", "not SPDX 2.3"
packages = {p["SPDXID"]: p for p in doc["packages"]}
assert packages["SPDXRef-Package-OXMProduct"]["versionInfo"] == version, "the plug-in's version"
assert packages["SPDXRef-Package-expat"]["versionInfo"] == expat, "expat's Debian revision"
for part in ("gcc-runtime", "winpthreads", "mingw-w64-runtime"):
    assert packages["SPDXRef-Package-" + part]["versionInfo"], part
linked = {r["relatedSpdxElement"] for r in doc["relationships"] if r["relationshipType"] == "STATIC_LINK"}
assert linked == {"SPDXRef-Package-" + p for p in ("expat", "gcc-runtime", "winpthreads", "mingw-w64-runtime")}
PY
for text in "Permission is hereby granted" "GCC RUNTIME LIBRARY EXCEPTION" "winpthreads" "gdtoa" "expat $expat"; do
  grep -q -F "$text" "$tree/THIRD-PARTY-NOTICES" || fail "THIRD-PARTY-NOTICES lacks \"$text\""
done

# A crash report's address inside known functions back to name, file and line: an exported C
# function and a C++ one, whose name must come out demangled.
base=$("$objdump" -p "$tree/OXMProduct.oxp.debug" | awk '$1 == "ImageBase" { print $2 }')
symbols=$(i686-w64-mingw32-nm "$tree/OXMProduct.oxp.debug")
for known in "_GetKeyfileVersion@20|GetKeyfileVersion@20 at /oxm/src/frame/keyfile_version\.cpp:[0-9]" \
             "__Z18KeyfileVersionTextB5cxx11PKhj|KeyfileVersionText\[abi:cxx11\]\(unsigned char const\*, unsigned int\) at /oxm/src/frame/keyfile_resource\.cpp:[0-9]"; do
  symbol=$(awk -v name="${known%%|*}" '$3 == name { print $1 }' <<<"$symbols")
  [ -n "$symbol" ] && [ -n "$base" ] || fail "${known%%|*} is not in the debug file"
  offset=$(printf '0x%x' $(( 0x$symbol - 0x$base + 4 )))
  where=$(bash "$tree/tools/symbolize.sh" "OXMProduct.oxp+$offset")
  grep -q -E "^OXMProduct\.oxp\+$offset: ${known#*|}" <<<"$where" || fail "symbolize.sh said: $where"
  echo "$where"
done
echo "two builds at different paths, users and times: byte-identical ($version)"
