#!/usr/bin/env bash
# oxm-blob's command line as a user meets it: cli_test.sh OXM_BLOB [RUNNER]
# (RUNNER runs a Windows build under Wine). Checks exit codes, the start of standard output and
# error, that the guide's examples are clean, and that no run writes the library's log.
set -uo pipefail
tool="$1"
runner="${2:-}"
here=$(cd "$(dirname "$0")/../.." && pwd)
fixtures="$here/tools/host/fixtures"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

printf '<DoActions>\n<FileDoActionItem name="A" version="1"><File>x.txt</File><Operation>Write</Operation></FileDoActionItem>\n</DoActions>\n' >"$scratch/relative.xml"
printf '<DoActions>\n  <Bad>\n</DoActions>\n' >"$scratch/broken.xml"
printf '<P><CmdLine>/app Pellion</CmdLine></P>' >"$scratch/prepost.xml"
printf '<DoActions/>' >"$scratch/unreadable.xml"
chmod 000 "$scratch/unreadable.xml"
mkdir "$scratch/folder.xml"
mkfifo "$scratch/fifo.xml"
# One byte more than a blob may hold.
{ printf '<DoActions/>'; head -c $((1048577 - 12)) /dev/zero | tr '\0' ' '; } >"$scratch/large.xml"

log="${WINEPREFIX:-/nonexistent}/drive_c/users/$(id -un)/AppData/Local/Quorv/Updater6/pellionPI.log"
log_state() { if [ -e "$log" ]; then sha1sum <"$log"; else echo none; fi; }
log_before=$(log_state)

# expected exit code, a piece of standard output, the start of standard error (empty: none), arguments
T='|'
cases=(
  "0${T}${T}${T}check $fixtures/registry_item.xml $fixtures/file_item.xml $fixtures/url_item.xml $fixtures/prepost.xml"
  "0${T}[]${T}${T}check --json $fixtures/prepost.xml"
  "1${T}$scratch/relative.xml:2:40: error: the path \"x.txt\" is not absolute${T}${T}check $scratch/relative.xml"
  "1${T}{\"file\": \"$scratch/relative.xml\", \"line\": 2, \"column\": 40, \"severity\": \"error\", \"id\": \"path-not-absolute\"${T}${T}check --json $scratch/relative.xml"
  "1${T}$scratch/broken.xml:3:3: error: mismatched tag${T}${T}check $scratch/broken.xml"
  "1${T}$scratch/prepost.xml:1:4: error: none of /mdiwc${T}${T}check --kind=prepost $scratch/prepost.xml"
  "1${T}$scratch/prepost.xml:1:4: warning: element CmdLine is not an item${T}${T}check --kind actions $scratch/prepost.xml"
  "1${T}$scratch/prepost.xml:1:4: error: none of /mdiwc${T}${T}check -- $scratch/prepost.xml"
  "66${T}$scratch/relative.xml:2:40:${T}oxm-blob: $scratch/missing.xml: cannot be read${T}check $scratch/missing.xml $fixtures/file_item.xml $scratch/relative.xml"
  "66${T}${T}oxm-blob: $scratch/folder.xml: cannot be read: it is a folder${T}check $scratch/folder.xml"
  "66${T}${T}oxm-blob: $scratch/large.xml: cannot be read: larger than 1048576 bytes${T}check $scratch/large.xml"
  # (The Windows build does not see these two at all: refused all the same.)
  "66${T}${T}oxm-blob: /dev/zero: cannot be read: ${T}check /dev/zero"
  "66${T}${T}oxm-blob: $scratch/fifo.xml: cannot be read: ${T}check $scratch/fifo.xml"
  "64${T}${T}oxm-blob: missing command${T}"
  "64${T}${T}oxm-blob: check needs at least one FILE${T}check"
  "64${T}${T}oxm-blob: unknown command 'lint'${T}lint x.xml"
  "64${T}${T}oxm-blob: unknown option '--jsn'${T}check --jsn x.xml"
  "64${T}${T}oxm-blob: --kind must be actions or prepost, not 'action'${T}check --kind action x.xml"
  "64${T}${T}oxm-blob: --kind needs a value${T}check x.xml --kind"
  "0${T}Usage: oxm-blob check${T}${T}--help"
  "0${T}Usage: oxm-blob check${T}${T}check --help"
  "0${T}oxm-blob ${T}${T}--version"
)
# Root reads any file, so the unreadable case only holds for a user.
if [ "$(id -u)" -ne 0 ]; then
  cases+=("66${T}${T}oxm-blob: $scratch/unreadable.xml: cannot be read${T}check $scratch/unreadable.xml")
fi

for entry in "${cases[@]}"; do
  IFS='|' read -r want_code want_out want_err args <<<"$entry"
  # shellcheck disable=SC2086
  $runner "$tool" $args >"$scratch/out" 2>"$scratch/err"
  code=$?
  out=$(tr -d '\r' <"$scratch/out")
  err=$(tr -d '\r' <"$scratch/err")
  ok=1
  [ "$code" -eq "$want_code" ] || ok=0
  if [ -n "$want_out" ]; then
    [[ "$out" == *"$want_out"* ]] || ok=0
  elif [ "$want_code" -ne 1 ] && [ "$want_code" -ne 66 ]; then
    [ -z "$out" ] || ok=0
  fi
  if [ -n "$want_err" ]; then
    [[ "$err" == "$want_err"* ]] || ok=0
  else
    [ -z "$err" ] || ok=0
  fi
  if [ "$want_code" -eq 64 ]; then
    [[ "$err" == *"Try 'oxm-blob --help'."* ]] || ok=0
  fi
  if [ "$ok" -eq 0 ]; then
    failures=$((failures + 1))
    echo "FAIL: oxm-blob $args"
    echo "  exit $code (want $want_code)"
    echo "  stdout: $out"
    echo "  stderr: $err"
  fi
done

# "-" reads standard input.
out=$($runner "$tool" check - <"$scratch/relative.xml" 2>&1 | tr -d '\r')
if [[ "$out" != "<stdin>:2:40: error: the path"* ]]; then
  echo "FAIL: check - (standard input): $out"
  failures=$((failures + 1))
fi

# Standard input is read as far as the bound: /dev/zero neither hangs nor grows the checker.
err=$(timeout 60 $runner "$tool" check - </dev/zero 2>&1 >/dev/null | tr -d '\r')
if [[ "$err" != "oxm-blob: -: cannot be read: larger than 1048576 bytes"* ]]; then
  echo "FAIL: check - </dev/zero: $err"
  failures=$((failures + 1))
fi

# The guide quotes each example as it is, and explains every id the checker gives. (The main
# job's blobs beside them name variables that the host fills in, so they are no examples.)
guide="$here/docs/blob-authoring.md"
for example in "$fixtures"/registry_item.xml "$fixtures"/file_item.xml "$fixtures"/url_item.xml "$fixtures"/prepost.xml; do
  if ! grep -qF -- "$(head -n 3 "$example" | tail -n 1)" "$guide" ||
    [[ "$(cat "$guide")" != *"$(cat "$example")"* ]]; then
    echo "FAIL: $guide does not quote $example as it is"
    failures=$((failures + 1))
  fi
done
ids=$(cat "$here"/tools/oxm_blob/*.cpp | tr -s '\n ' ' ' |
  grep -oE '(Severity::k[A-Za-z]+|severity), "[a-z0-9]+(-[a-z0-9]+)+"' | grep -oE '"[a-z0-9-]+"' | tr -d '"' | sort -u)
grep -qx xml-not-well-formed <<<"$ids" || { echo "FAIL: the checker's ids were not found"; failures=$((failures + 1)); }
for id in $ids; do
  if ! grep -q "^| \`$id\` |" "$guide"; then
    echo "FAIL: $guide does not explain [$id]"
    failures=$((failures + 1))
  fi
done

if [ "$(log_state)" != "$log_before" ]; then
  echo "FAIL: a run changed the library's log $log"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo "all cases passed"
exit $((failures > 0))
