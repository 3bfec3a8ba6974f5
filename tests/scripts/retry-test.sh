#!/usr/bin/env bash
# scripts/test's run of a build's tests (run_tests), on a folder of stand-in tests that ctest runs:
# a test that passes only on its second try is named; when a sanitizer reported on its first try,
# the run fails although the second try passed.
# Usage: retry-test.sh REPOSITORY_ROOT
set -euo pipefail
source_root=$1
scratch=$(mktemp -d "${TEST_TMPDIR:-${TMPDIR:-/tmp}/}retry-test.XXXXXX")
scratch=$(cd "$scratch" && pwd)  # ctest runs the stand-ins from their own folders
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=../../scripts/test
source "$source_root/scripts/test"

# stand-in NAME MESSAGE: a test that prints MESSAGE and fails on its first try, and passes after.
stand_in() {
  cat >"$scratch/$1.sh" <<STUB
#!/bin/sh
if [ -e "$scratch/$1.tried" ]; then echo "second try"; exit 0; fi
: >"$scratch/$1.tried"
echo "$2"
exit 1
STUB
  chmod +x "$scratch/$1.sh"
}
stand_in flaky "expected 2, got 3"
stand_in reported "==12==ERROR: AddressSanitizer: SEGV on unknown address 0x000000000010"
printf '#!/bin/sh\nexit 0\n' >"$scratch/steady.sh"
chmod +x "$scratch/steady.sh"

# run DIR TESTS...: run_tests over a build folder holding TESTS; prints its output, then its status.
run() {
  local dir=$scratch/$1; shift
  mkdir -p "$dir"
  rm -f "$scratch"/*.tried
  for t in "$@"; do echo "add_test($t \"$scratch/$t.sh\")"; done >"$dir/CTestTestfile.cmake"
  local rc=0
  run_tests "$dir" --output-on-failure >"$dir/out" 2>&1 || rc=$?
  cat "$dir/out"
  echo "status $rc"
}

fail() { echo "FAIL: $1"; echo "--- the run printed:"; echo "$2"; exit 1; }

out=$(run clean steady flaky)
grep -q -F "passed only on its second try: flaky" <<<"$out" || fail "the retried test is not named" "$out"
grep -q -F "expected 2, got 3" <<<"$out" || fail "why its first try failed is not shown" "$out"
grep -q -x "status 0" <<<"$out" || fail "a retry without a sanitizer report failed the run" "$out"

out=$(run sanitized steady reported)
grep -q -F "passed only on its second try: reported" <<<"$out" || fail "the retried test is not named" "$out"
grep -q -F "a sanitizer reported on the first try of reported" <<<"$out" || fail "the report is not named" "$out"
grep -q -x "status 0" <<<"$out" && fail "a sanitizer report on the first try let the run pass" "$out"
echo "retry-test: passed"
