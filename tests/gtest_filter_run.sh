# Sourced by the shell checks that run a part of the GoogleTest suite beside a real peer.
# oxm_run_gtest_filter EXE FILTER WHAT OUTPUT: runs EXE's tests matching FILTER under Wine,
# teeing to OUTPUT; fails when a test failed, or when one was skipped or none ran, since such
# a run proves nothing about WHAT.
oxm_run_gtest_filter() {
  local exe="$1" filter="$2" what="$3" output="$4" status=0
  "$here/tools/wine-run.sh" "$exe" --gtest_filter="$filter" 2>&1 | tee "$output" || status=1
  if grep -q -e '^\[  SKIPPED \]' -e 'Running 0 tests' "$output"; then
    echo "the $what tests did not all run"
    status=1
  fi
  return $status
}
