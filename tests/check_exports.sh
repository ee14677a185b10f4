#!/usr/bin/env bash
# The DLL's export table holds exactly the three undecorated names, and it imports only system DLLs.
set -euo pipefail
dll="$1"
dump=$(i686-w64-mingw32-objdump -p "$dll")
grep -q "file format pei-i386" <<<"$dump" || { echo "not a PE32 i386 file"; exit 1; }
names=$(awk '/\[Ordinal\/Name Pointer\] Table/ {t=1; next} t && /^[ \t]*\[/ {print $NF} t && !/^[ \t]*\[/ {t=0}' <<<"$dump" | sort)
expected=$'CreateAnOXMComparisonCriteria\nDestroyAnOXMComparisonCriteria\nGetKeyfileVersion'
if [ "$names" != "$expected" ]; then
  echo "unexpected export table:"; echo "$names"; exit 1
fi
imports=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$dump" | sort -u)
for dll_name in $imports; do
  case "$dll_name" in
    kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|shell32.dll|ole32.dll|comctl32.dll|psapi.dll|ws2_32.dll|winhttp.dll|msvcrt.dll|api-ms-win-*) ;;
    *) echo "imports a non-system DLL: $dll_name"; exit 1 ;;
  esac
done
echo "exports: $(echo $names)"
echo "imports: $(echo $imports)"
