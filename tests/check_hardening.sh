#!/usr/bin/env bash
# Reads a built DLL's headers and its debug file's symbols as a Windows binary analyser would,
# and fails, naming each, when a hardening property is missing: ASLR (DYNAMIC_BASE), DEP
# (NX_COMPAT), NO_SEH and no code that registers an SEH frame, Windows 6.1 as the OS and
# subsystem version, the debug information split off into a debug file the DLL names
# (.gnu_debuglink with its CRC), stack canaries (-fstack-protector-strong) and checked calls
# (_FORTIFY_SOURCE) in the library, and canaries in expat's library.
#
#   tests/check_hardening.sh DLL DEBUG-FILE LIBEXPAT.a
set -uo pipefail
dll="$1" debug="$2" expat="$3"
objdump=i686-w64-mingw32-objdump nm=i686-w64-mingw32-nm
missing=()
# Other tests of the suite run this DLL meanwhile: the check must only read it.
untouched=$(stat -c '%i %s %Y' "$dll")
headers=$("$objdump" -p "$dll") || { echo "FAIL: $dll is not a PE file"; exit 1; }
field() { awk -v name="$1" '$1 == name { print $2; exit }' <<<"$headers"; }
flags=$(awk '/^DllCharacteristics/ { on = 1; next } on && /^\t\t\t\t/ { print $1; next } { on = 0 }' <<<"$headers")
for flag in DYNAMIC_BASE NX_COMPAT NO_SEH; do
  grep -qx "$flag" <<<"$flags" || missing+=("$flag")
done
for name in MajorOSystemVersion MajorSubsystemVersion; do
  [ "$(field "$name")" = 6 ] || missing+=("$name 6 (is $(field "$name"))")
done
for name in MinorOSystemVersion MinorSubsystemVersion; do
  [ "$(field "$name")" = 1 ] || missing+=("$name 1 (is $(field "$name"))")
done
# An SEH frame is registered by storing a record's address in the thread's list head, fs:[0].
code=$("$objdump" -d "$dll")
if grep -E ',%fs:0x0$' <<<"$code" >/dev/null; then
  missing+=("no SEH frame registration (code stores to %fs:0)")
fi
# The shipped file carries no debug sections or symbols, but the name and CRC of its debug file.
sections=$("$objdump" -h "$dll" | awk '$1 ~ /^[0-9]+$/ { print $2 }')
grep -q '^\.debug_' <<<"$sections" && missing+=("stripped debug sections")
[ -n "$("$nm" "$dll" 2>/dev/null)" ] && missing+=("stripped symbol table")
if grep -qx '\.gnu_debuglink' <<<"$sections"; then
  # Given no output file, objcopy rewrites its input in place (same inode, truncated and written
  # again), which makes every process of the suite that has this DLL mapped fault on its next
  # page in; the copy it writes goes to a scratch file instead.
  scratch=$(mktemp)
  link=$(i686-w64-mingw32-objcopy --dump-section .gnu_debuglink=/dev/stdout "$dll" "$scratch" 2>/dev/null |
    od -An -v -tx1 | tr -d ' \n')
  rm -f "$scratch"
  expected=$(python3 -c '
import sys, zlib, os
name = os.path.basename(sys.argv[1]).encode() + b"\0"
name += b"\0" * (-len(name) % 4)
print((name + (zlib.crc32(open(sys.argv[1], "rb").read()) & 0xffffffff).to_bytes(4, "little")).hex())' "$debug")
  [ "$link" = "$expected" ] || missing+=(".gnu_debuglink naming $(basename "$debug") with its CRC")
else
  missing+=(".gnu_debuglink")
fi
symbols=$("$nm" "$debug" 2>/dev/null)
grep -q ' ___stack_chk_fail$' <<<"$symbols" || missing+=("-fstack-protector-strong (no __stack_chk_fail)")
grep -q ' ___chk_fail$' <<<"$symbols" || missing+=("_FORTIFY_SOURCE (no __chk_fail)")
expat_symbols=$("$nm" "$expat" 2>/dev/null)
grep -q ' U ___stack_chk_fail$' <<<"$expat_symbols" || missing+=("-fstack-protector-strong in expat")
[ "$(stat -c '%i %s %Y' "$dll")" = "$untouched" ] || { echo "FAIL: the check wrote to $dll"; exit 1; }
if [ ${#missing[@]} -gt 0 ]; then
  printf 'FAIL: %s lacks: %s\n' "$dll" "${missing[0]}"
  printf '      %s\n' "${missing[@]:1}"
  exit 1
fi
echo "hardened: DYNAMIC_BASE NX_COMPAT NO_SEH, Windows $(field MajorOSystemVersion).$(field MinorOSystemVersion), debug file linked, canaries and checked calls in the library and in expat"
