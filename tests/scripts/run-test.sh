#!/usr/bin/env bash
# scripts/run on a copy of the repository's scripts, with cmake and mira replaced by stand-ins that
# record what they were asked: the build step must build only the mira target (not the test
# programs), let the build's progress through to the terminal, and end by saying where the
# screenshots went.
# Usage: run-test.sh REPOSITORY_ROOT
set -euo pipefail
source_root=$1
scratch=$(mktemp -d "${TEST_TMPDIR:-${TMPDIR:-/tmp}/}run-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

repo=$scratch/repo
mkdir -p "$repo/scripts" "$repo/samples" "$repo/build/release/tools/mira" "$scratch/bin"
cp "$source_root/scripts/run" "$source_root/scripts/build" "$repo/scripts/"
: >"$repo/samples/hello.pdf"
printf '#!/bin/sh\nexit 0\n' >"$repo/scripts/bootstrap"

# cmake: each call on a line of its own; a build prints a progress line as ninja does.
cat >"$scratch/bin/cmake" <<STUB
#!/bin/sh
echo "\$*" >>"$scratch/cmake-calls"
case "\$1" in --build) echo "[1/1] Linking CXX executable tools/mira/mira" ;; esac
exit 0
STUB
# mira: answers a headless run as the application does, one line per screenshot.
cat >"$repo/build/release/tools/mira/mira" <<'STUB'
#!/bin/sh
echo "screenshot: out/hello-document.png"
echo "screenshot: out/hello-library.png"
STUB
chmod +x "$repo/scripts/"* "$scratch/bin/cmake" "$repo/build/release/tools/mira/mira"

status=0
output=$(cd "$repo" && env -u DISPLAY -u WAYLAND_DISPLAY PATH="$scratch/bin:$PATH" bash scripts/run 2>&1) || status=$?
fail() {
  echo "FAIL: $1"
  echo "--- scripts/run printed:"; echo "$output"
  echo "--- cmake was called with:"; cat "$scratch/cmake-calls" 2>/dev/null || true
  exit 1
}
[ "$status" -eq 0 ] || fail "scripts/run exited $status"

builds=$(grep -e '^--build' "$scratch/cmake-calls" || true)
[ -n "$builds" ] || fail "nothing was built"
while IFS= read -r call; do
  case " $call " in
    *" --target mira "*) ;;
    *) fail "a build step builds more than mira: cmake $call" ;;
  esac
done <<<"$builds"
grep -q -e '-DCMAKE_BUILD_TYPE=Release' "$scratch/cmake-calls" || fail "the tree is not configured as a Release build"

grep -qF "[1/1] Linking CXX executable tools/mira/mira" <<<"$output" || fail "the build's progress does not reach the terminal"
grep -qF "$repo/out/" <<<"$output" || fail "scripts/run does not say where the screenshots went"
echo "PASS"
