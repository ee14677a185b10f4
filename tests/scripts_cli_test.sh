#!/usr/bin/env bash
# The scripts' command lines as a user meets them (scripts_cli_test.sh [OXM_HOST]): what they
# refuse before doing any work, with their exit codes and the start of what they say, and that
# the argument rewriting for the build user leaves bare words alone. Nothing here builds or
# needs root; only the case of the built host, when it is given, starts Wine.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
mkdir "$scratch/folder"
mkfifo "$scratch/fifo"
printf '<DoActions/>' >"$scratch/unreadable.xml"
chmod 000 "$scratch/unreadable.xml"

# expected exit code | the start of standard error (empty: none) | a piece of standard output
# that must be there (empty: anything) | a piece that must not | the command
T='|'
cases=(
  "0${T}${T}Builds everything${T}set -euo${T}tools/run-tests.sh --help"
  "64${T}run-tests: unknown argument '--no-such-option'${T}${T}${T}tools/run-tests.sh --no-such-option"
  "64${T}run-tests: unknown argument 'Log'${T}${T}${T}tools/run-tests.sh Log"
  "64${T}run-tests: -R needs a value${T}${T}${T}tools/run-tests.sh -E x -R"
  "0${T}${T}Long libFuzzer runs${T}set -euo${T}tools/fuzz-long.sh --help"
  "64${T}fuzz-long: -r, -t and -j take a whole number${T}${T}${T}tools/fuzz-long.sh -r many"
  "0${T}${T}Runs a Windows program${T}here=${T}tools/wine-run.sh --help"
  "64${T}${T}${T}${T}tools/wine-run.sh"
  "66${T}wine-run: $scratch/folder is a folder, not a program${T}${T}${T}tools/wine-run.sh $scratch/folder"
  "66${T}wine-run: no program $scratch/missing.exe${T}${T}${T}tools/wine-run.sh $scratch/missing.exe"
  "66${T}wine-run: $scratch/fifo is not a file, not a program${T}${T}${T}tools/wine-run.sh $scratch/fifo"
  "66${T}wine-run: /dev/zero is not a file, not a program${T}${T}${T}tools/wine-run.sh /dev/zero"
  "66${T}wine-run: cannot read $scratch/unreadable.xml${T}${T}${T}tools/wine-run.sh cmd @$scratch/unreadable.xml"
  "0${T}${T}Shows the shutdown prompt${T}set -euo${T}tools/screenshot-prompt.sh --help"
  "64${T}screenshot-prompt: --phase needs a value${T}${T}${T}tools/screenshot-prompt.sh --phase"
  "64${T}screenshot-prompt: unknown phase later${T}${T}${T}tools/screenshot-prompt.sh --phase later"
  "64${T}screenshot-prompt: --seconds takes a whole number, not soon${T}${T}${T}tools/screenshot-prompt.sh --seconds soon"
  "64${T}screenshot-prompt: unknown option --out${T}${T}${T}tools/screenshot-prompt.sh --out x.png"
  "64${T}screenshot-prompt: --dpi takes a whole number, not high${T}${T}${T}tools/screenshot-prompt.sh --dpi high"
  "64${T}screenshot-prompt: no texts for fr_FR${T}${T}${T}tools/screenshot-prompt.sh --language fr_FR"
  "64${T}screenshot-prompt: --language needs a value${T}${T}${T}tools/screenshot-prompt.sh --all --language"
)
# Root reads any file, so the unreadable case only holds for a user.
if [ "$(id -u)" -eq 0 ]; then
  kept=()
  for entry in "${cases[@]}"; do [[ "$entry" == *unreadable* ]] || kept+=("$entry"); done
  cases=("${kept[@]}")
fi
for entry in "${cases[@]}"; do
  IFS='|' read -r want_code want_err want_out not_out command <<<"$entry"
  # shellcheck disable=SC2086
  (cd "$here" && timeout 60 bash $command) >"$scratch/out" 2>"$scratch/err" </dev/null
  code=$?
  ok=1
  [ "$code" -eq "$want_code" ] || ok=0
  if [ -n "$want_err" ]; then
    [[ "$(cat "$scratch/err")" == "$want_err"* ]] || ok=0
  elif [ "$want_code" -eq 0 ]; then
    [ ! -s "$scratch/err" ] || ok=0
  fi
  [ -z "$want_out" ] || grep -qF -- "$want_out" "$scratch/out" || ok=0
  [ -z "$not_out" ] || ! grep -qF -- "$not_out" "$scratch/out" || ok=0
  if [ "$ok" -eq 0 ]; then
    failures=$((failures + 1))
    echo "FAIL: $command"
    echo "  exit $code (want $want_code)"
    echo "  stdout: $(head -c 600 "$scratch/out")"
    echo "  stderr: $(head -c 600 "$scratch/err")"
  fi
done

# The rewriting for the build user: only @FILE becomes absolute; bare words, options and paths
# under build/ stay as they are, even where a file or folder of that name lies.
rewritten=$(cd "$here" && bash -c 'source tools/env.sh >/dev/null 2>&1; runuser() { shift 3; "$@"; }
  oxm_user_args actions tools -R actions build/bin/oxm_host.exe @build/x.xml "@README.md" | tr "\0" "\n"')
expected=$(printf '%s\n' actions tools -R actions build/bin/oxm_host.exe @build/x.xml "@$here/README.md")
if [ "$rewritten" != "$expected" ]; then
  echo "FAIL: oxm_user_args gave"
  printf '    %s\n' "$rewritten"
  failures=$((failures + 1))
fi

# With the built host: a FIFO that no one writes to reads as empty at once under Wine, so the
# plan says so instead of waiting (the host's other bounded inputs are in its own table).
host="${1:-}"
if [ -n "$host" ]; then
  out=$(timeout 60 bash "$here/tools/wine-run.sh" "$host" plan P "@$scratch/fifo" 2>&1 | tr -d '\r')
  if [[ "$out" != *"the blob is not well-formed (no element found"* ]]; then
    echo "FAIL: oxm_host plan P @FIFO: $out"
    failures=$((failures + 1))
  fi
fi

[ "$failures" -eq 0 ] && echo "all cases passed"
exit $((failures > 0))
