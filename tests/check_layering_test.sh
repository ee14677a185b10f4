#!/usr/bin/env bash
# check_layering.sh on small trees made here: it passes a sound tree and names the line of each
# fault, so that the guard on the real tree can be trusted to fail when it should.
set -euo pipefail
check="$(dirname "$0")/check_layering.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# tree NAME FILE=INCLUDE... : a tree in which each FILE holds one line, #include "INCLUDE".
tree() {
  local dir="$scratch/$1" entry file
  shift
  mkdir -p "$dir"
  for entry in "$@"; do
    file="${entry%%=*}"
    mkdir -p "$dir/$(dirname "$file")"
    printf '%s\n' "${entry#*=}" >>"$dir/$file"
  done
}

# expect NAME STATUS TEXT... : the check on tree NAME exits with STATUS and says every TEXT.
# With ARROWS set to a page, the check reads its table of allowed arrows.
expect() {
  local name="$1" want="$2" got=0 text
  shift 2
  "$check" ${ARROWS:+--arrows "$ARROWS"} "$scratch/$name" frame actions platform prepost \
    >"$scratch/$name.out" 2>&1 || got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAIL $name: exit $got, expected $want"; sed 's/^/  /' "$scratch/$name.out"; failures=$((failures + 1))
    return
  fi
  for text in "$@"; do
    if ! grep -qF -- "$text" "$scratch/$name.out"; then
      echo "FAIL $name: no \"$text\" in"; sed 's/^/  /' "$scratch/$name.out"; failures=$((failures + 1))
      return
    fi
  done
  echo "ok   $name"
}

tree sound 'frame/a.cpp=#include "actions/b.h"' 'frame/a.cpp=#include "prepost/c.h"' \
  'actions/b.h=#include "platform/d.h"' 'prepost/c.cpp=  #  include "platform/d.h"' \
  'platform/d.h=#include <windows.h>' 'platform/d.cpp=#include "platform/d.h"' \
  'actions/e.cpp=#include "xml/outside_the_list.h"' 'actions/f.cpp=// once: #include "frame/a.h"'
expect sound 0 "frame/ -> actions/ prepost/" "platform/ -> nothing"

tree frameFromBelow 'frame/a.cpp=#include "actions/b.h"' 'prepost/c.h=#include "platform/d.h"' \
  'prepost/c.h=#include "frame/plugin_interface.h"'
expect frameFromBelow 1 "prepost/c.h:2: prepost/ includes frame/"

tree angleBrackets 'platform/d.h=#include <frame/plugin_interface.h>'
expect angleBrackets 1 "platform/d.h:1: platform/ includes frame/"

tree circle 'frame/a.cpp=#include "actions/b.h"' 'actions/b.cpp=#include "prepost/c.h"' \
  'prepost/c.h=#include "platform/d.h"' 'platform/d.cpp=#include "actions/b.h"'
expect circle 1 "a circle between folders: actions platform prepost" "actions/b.cpp:1: actions/ -> prepost/" \
  "platform/d.cpp:1: platform/ -> actions/"

tree pair 'actions/b.h=#include "prepost/c.h"' 'prepost/c.h=#include "actions/b.h"'
expect pair 1 "a circle between folders: actions prepost"

# page NAME GRAPH-ARROWS TABLE-ROWS : a page as docs/architecture.md draws the folders.
page() {
  local file="$scratch/$1.md"
  { printf '```mermaid\ngraph TD\n%b```\n\n| Folder | Includes |\n|---|---|\n%b\nAfter the table.\n' "$2" "$3"; } >"$file"
  printf '%s\n' "$file"
}
drawn='    frame --> actions\n    frame --> prepost\n    actions --> platform\n    prepost --> platform\n'
rows='| `frame/` | `actions/` `prepost/` |\n| `actions/`, `prepost/` | `platform/` (the text) |\n| `platform/` | nothing of the library |'
ARROWS=$(page table "$drawn" "$rows") expect sound 0 "frame/ -> actions/ prepost/"

tree undrawn 'frame/a.cpp=#include "actions/b.h"' 'actions/b.cpp=#include "prepost/c.h"' \
  'prepost/c.h=#include "platform/d.h"'
ARROWS=$(page table "$drawn" "$rows") expect undrawn 1 \
  "actions/b.cpp:1: actions/ includes prepost/, an arrow the table of"

ARROWS=$(page drift "$drawn    actions --> prepost\n" "$rows") expect sound 1 \
  "the mermaid graph and the table draw different arrows" "graph only: actions prepost"

ARROWS=$(page notable "$drawn" "") expect sound 1 'no table "| Folder | Includes |"'

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
