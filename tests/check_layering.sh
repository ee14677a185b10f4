#!/usr/bin/env bash
# The library's folders depend on each other without a circle, only frame/ (the host's side)
# includes frame/, and, given a table of arrows, no folder includes one the table does not draw.
# Reads the #include lines of every .h and .cpp file in the folders given.
#
#   check_layering.sh [--arrows PAGE.md] ROOT FOLDER...
#
# PAGE.md holds the table "| Folder | Includes |" (docs/architecture.md): a row names one or more
# folders as `name/` in its first cell and the folders they may include in its second. When the
# page also draws a mermaid graph, its arrows must be the table's.
# Prints the folder graph; exit status 1, with the offending include lines, on a violation.
set -euo pipefail
arrows_page=""
if [ "${1:-}" = --arrows ]; then
  arrows_page="${2:-}"
  shift 2 || true
  [ -f "$arrows_page" ] || { echo "check_layering.sh: no arrow table at '$arrows_page'" >&2; exit 66; }
fi
if [ $# -lt 2 ]; then
  echo "usage: check_layering.sh [--arrows PAGE.md] ROOT FOLDER..." >&2
  exit 64
fi
root="$1"
shift
top="frame"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0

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

while read -r from to where; do
  if [ "$to" = "$top" ]; then
    echo "$where: $from/ includes $top/, which only $top/ may include" >&2
    status=1
  fi
done <"$scratch/includes"

cut -d' ' -f1,2 "$scratch/includes" | sort -u >"$scratch/edges"

if [ -n "$arrows_page" ]; then
  # "from to" for every arrow of the table; the mermaid graph's arrows likewise.
  awk '
    /^\| *Folder *\| *Includes *\|/ { intable = 1; next }
    intable && !/^\|/ { intable = 0 }
    intable && /^\| *`/ {
      split($0, cell, "|")
      nf = 0; nt = 0
      rest = cell[2]
      while (match(rest, /`[^`\/]+\/`/)) { from[++nf] = substr(rest, RSTART + 1, RLENGTH - 3); rest = substr(rest, RSTART + RLENGTH) }
      rest = cell[3]
      while (match(rest, /`[^`\/]+\/`/)) { to[++nt] = substr(rest, RSTART + 1, RLENGTH - 3); rest = substr(rest, RSTART + RLENGTH) }
      for (i = 1; i <= nf; i++) for (j = 1; j <= nt; j++) print from[i], to[j]
    }' "$arrows_page" | sort -u >"$scratch/allowed"
  awk '/^```mermaid/ { inside = 1; next } /^```/ { inside = 0 }
       inside && $2 == "-->" { print $1, $3 }' "$arrows_page" | sort -u >"$scratch/drawn"
  if [ ! -s "$scratch/allowed" ]; then
    echo "$arrows_page: no table \"| Folder | Includes |\" with folder rows" >&2
    status=1
  fi
  while read -r from to where; do
    if ! grep -qxF "$from $to" "$scratch/allowed"; then
      echo "$where: $from/ includes $to/, an arrow the table of $arrows_page does not draw" >&2
      status=1
    fi
  done <"$scratch/includes"
  if [ -s "$scratch/drawn" ] && ! cmp -s "$scratch/allowed" "$scratch/drawn"; then
    echo "$arrows_page: the mermaid graph and the table draw different arrows:" >&2
    comm -3 "$scratch/allowed" "$scratch/drawn" | sed 's/^\t/  graph only: /; t; s/^/  table only: /' >&2
    status=1
  fi
fi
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
