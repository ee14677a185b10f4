#!/usr/bin/env bash
# Short fuzz run of one target from its seed corpus; new inputs go to a scratch folder so the
# committed corpus stays small.
set -euo pipefail
target="$1" seeds="$2" seconds="$3"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r "$seeds"/. "$scratch"/ 2>/dev/null || true
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -print_final_stats=1 \
  -artifact_prefix="$scratch/" "$scratch" 2>&1 | tail -n 12
