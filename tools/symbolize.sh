#!/usr/bin/env bash
# Turns addresses of a crash report into function, file and line, with the plug-in's debug file.
#
#   tools/symbolize.sh [--debug FILE] ADDRESS...
#
# ADDRESS is an offset into the loaded DLL as crash reports give it: OXMProduct.oxp+0x1a2b3
# (or +0x1a2b3, or 0x1a2b3). FILE is the OXMProduct.oxp.debug of the same build (default: the
# one beside this script's folder, as the release lays them out). Prints one line per address:
#   OXMProduct.oxp+0x1a2b3: FUNCTION at FILE:LINE   (inlined callers follow, indented)
# Needs i686-w64-mingw32-addr2line, -objdump and -c++filt (Debian: binutils-mingw-w64-i686).
set -euo pipefail
me=symbolize.sh
debug="$(cd "$(dirname "$0")/.." && pwd)/OXMProduct.oxp.debug"
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    --debug) [ $# -ge 2 ] || { echo "$me: --debug needs a file" >&2; exit 64; }; debug="$2"; shift 2 ;;
    --) shift; break ;;
    -*) echo "$me: unknown option $1 (see --help)" >&2; exit 64 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "$me: expected at least one ADDRESS (see --help)" >&2; exit 64; }
[ -r "$debug" ] || { echo "$me: cannot read the debug file $debug" >&2; exit 66; }
for tool in i686-w64-mingw32-addr2line i686-w64-mingw32-objdump i686-w64-mingw32-c++filt; do
  command -v "$tool" >/dev/null || { echo "$me: $tool is missing (apt-get install binutils-mingw-w64-i686)" >&2; exit 69; }
done
# The offsets are from the image's base; the debug file's addresses include its preferred base.
base=$(i686-w64-mingw32-objdump -p "$debug" | awk '$1 == "ImageBase" { print $2; exit }')
[ -n "$base" ] || { echo "$me: $debug is not a PE debug file" >&2; exit 65; }
status=0
for address in "$@"; do
  offset="${address##*+}"
  case "$offset" in
    0x[0-9a-fA-F]*|0X[0-9a-fA-F]*) ;;
    *) echo "$me: $address is not MODULE+0xOFFSET" >&2; status=65; continue ;;
  esac
  [[ "$offset" =~ ^0[xX][0-9a-fA-F]{1,8}$ ]] || { echo "$me: $address is not MODULE+0xOFFSET" >&2; status=65; continue; }
  absolute=$(printf '0x%x' $(( 0x$base + offset )))
  # addr2line's own -C strips the target's leading underscore a second time and then cannot
  # demangle; c++filt without stripping reads the names as addr2line prints them.
  where=$(i686-w64-mingw32-addr2line -e "$debug" -f -i -p "$absolute" | i686-w64-mingw32-c++filt --no-strip-underscore)
  printf '%s: %s\n' "$address" "$(printf '%s\n' "$where" | sed '2,$s/^/    /')"
done
exit $status
