#!/usr/bin/env bash
# oxm-blob built on its own (cmake -S tools/oxm_blob) with the system's C++ compiler, as a blob
# author's CI builds it: the pure sources it picks must compile without Windows headers, and the
# program must check a blob.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake -S "$root/tools/oxm_blob" -B "$scratch/build" >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log"; exit 1; }
cmake --build "$scratch/build" -j"$(nproc)" >"$scratch/build.log" 2>&1 || { tail -n 40 "$scratch/build.log"; exit 1; }
printf '<DoActions/>\n' >"$scratch/empty.xml"
status=0
"$scratch/build/oxm-blob" check "$scratch/empty.xml" >"$scratch/out.txt" 2>&1 || status=$?
if [ "$status" -gt 1 ]; then
  echo "FAIL: oxm-blob check exited $status:"; cat "$scratch/out.txt"; exit 1
fi
echo "built on its own and checked a blob (exit $status)"
