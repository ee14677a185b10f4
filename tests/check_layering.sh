#!/usr/bin/env bash
# The library's folders depend on each other without a circle, and only frame/ (the host's side)
# includes frame/. Reads the #include lines of every .h and .cpp file in the folders given.
#
#   check_layering.sh ROOT FOLDER...
#
# Prints the folder graph; exit status 1, with the offending include lines, on a violation.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: check_layering.sh ROOT FOLDER..." >&2
  exit 64
fi
root="$1"
shift
top="frame"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One "from to file:line" line per include of another of the folders.
(
  cd "$root"
  for folder in "$@"; do
    [ -d "$folder" ] || continue
    grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][^/">]+/' "$folder"/*.h "$folder"/*.cpp \
      2>/dev/null || true
  done
) | awk -v list="$*" '
  BEGIN { n = split(list, names, " "); for (i = 1; i <= n; i++) known[names[i]] = 1 }
  {
    file = $0; sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2)
    line = rest; sub(/:.*/, "", line)
    text = substr(rest, length(line) + 2)
    match(text, /[<"][^\/">]+\//)
    target = substr(text, RSTART + 1, RLENGTH - 2)
    from = file; sub(/\/.*/, "", from)
    if ((target in known) && target != from)
      print from, target, file ":" line
  }' >"$scratch/includes"

status=0
while read -r from to where; do
  if [ "$to" = "$top" ]; then
    echo "$where: $from/ includes $top/, which only $top/ may include" >&2
    status=1
  fi
done <"$scratch/includes"

cut -d' ' -f1,2 "$scratch/includes" | sort -u >"$scratch/edges"
# tsort names the folders of a circle on standard error; the includes between them are shown.
if ! tsort "$scratch/edges" >"$scratch/order" 2>"$scratch/loop"; then
  sed -n 's/^tsort: \([^ :][^ :]*\)$/\1/p' "$scratch/loop" | sort -u >"$scratch/members"
  echo "a circle between folders: $(tr '\n' ' ' <"$scratch/members")" >&2
  while read -r from to where; do
    if grep -qx "$from" "$scratch/members" && grep -qx "$to" "$scratch/members"; then
      echo "  $where: $from/ -> $to/" >&2
    fi
  done <"$scratch/includes"
  status=1
fi

if [ "$status" -eq 0 ]; then
  echo "folders, each with the folders it includes:"
  for folder in $(cat "$scratch/order") $(printf '%s\n' "$@" | grep -vxF -f "$scratch/order" || true); do
    targets=$(awk -v f="$folder" '$1 == f { printf "%s/ ", $2 }' "$scratch/edges")
    echo "  $folder/ -> ${targets:-nothing}"
  done
fi
exit "$status"
