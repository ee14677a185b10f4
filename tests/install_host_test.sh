#!/usr/bin/env bash
# Installs the build into a scratch folder (cmake --install, as the release does), builds the
# minimal host against that installed tree alone (its include/ and nothing of the checkout), and
# runs it under Wine against the installed DLL: every export and operation is called once.
#
#   tests/install_host_test.sh BUILD-DIR KEYFILE
set -euo pipefail
build="$1" keyfile="$2"
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/installed" >"$work/install.log" 2>&1 || fail "install failed: $(tail -5 "$work/install.log")"
for f in OXMProduct.oxp OXMProduct.oxp.debug include/client/plugin_contract.h include/protocol/host_protocol.h \
         docs/host-contract.md tools/symbolize.sh THIRD-PARTY-NOTICES OXMProduct.spdx.json SHA256SUMS; do
  [ -f "$work/installed/$f" ] || fail "the installed tree lacks $f"
done
# Only the installed include/ folder, copied away from the rest, and the compiler's own headers.
mkdir -p "$work/host"
cp -r "$work/installed/include" "$work/host/include"
cp "$here/tests/install_host/minimal_host.cpp" "$work/host/"
i686-w64-mingw32-g++-posix -std=c++17 -Wall -Wextra -Werror -I"$work/host/include" "$work/host/minimal_host.cpp" \
  -o "$work/host/minimal_host.exe" -static -static-libgcc -static-libstdc++ 2>"$work/compile.log" ||
  fail "the minimal host does not build against the installed header: $(cat "$work/compile.log")"
cp "$keyfile" "$work/host/test.key"
cd "$work/host"
dll="Z:$(printf '%s' "$work/installed/OXMProduct.oxp" | tr / '\\')"
out=$("$here/tools/wine-run.sh" minimal_host.exe "$dll" test.key 2>&1 | tr -d '\r') || {
  echo "$out"; fail "the minimal host reported a failure"; }
echo "$out"
grep -q '^minimal host: every operation answered' <<<"$out" || fail "the minimal host did not finish"
