#!/usr/bin/env bash
# scripts/test's make_room, on a stand-in build folder and a stand-in disk whose free space is what
# the folder no longer holds: it frees only what a build short of room needs, in its order (the
# Release pass's objects, then the compiler cache's unused entries, then the Release programs), and
# leaves everything where the disk has room.
# Usage: make-room-test.sh REPOSITORY_ROOT
set -euo pipefail
source_root=$1
scratch=$(mktemp -d "${TEST_TMPDIR:-${TMPDIR:-/tmp}/}make-room-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=../../scripts/test
source "$source_root/scripts/test"
started=$SECONDS
cd "$scratch"

# The stand-in disk: 2 GB free, 5 more once the objects are gone, 3 more once the cache is
# evicted, 4 more once the Release folder is gone.
free_gb() {
  local free=2
  [ -n "$(find build/release -name '*.o' 2>/dev/null)" ] || free=$((free + 5))
  [ -e evicted ] && free=$((free + 3))
  [ -d build/release ] || free=$((free + 4))
  echo "$free"
}
ccache() { : >"$scratch/evicted"; }

# case NEED EXPECTED: make_room NEED on a fresh stand-in; EXPECTED lists what is left of
# "objects cache programs".
check() {
  rm -rf build evicted
  mkdir -p build/release/lib
  : >build/release/lib/a.o
  : >build/release/program
  make_room "$1" >out 2>&1
  local left=()
  [ -e build/release/lib/a.o ] && left+=(objects)
  [ -e evicted ] || left+=(cache)
  [ -e build/release/program ] && left+=(programs)
  if [ "${left[*]:-}" != "$2" ]; then
    echo "make_room $1 left '${left[*]:-}', expected '$2'"; cat out; exit 1
  fi
}
check 2 "objects cache programs"
check 7 "cache programs"
check 10 "programs"
check 14 ""
# Still short: everything it may free is gone, and it says the build may not fit.
check 30 ""
grep -q "warning: 14 GB free, the build needs about 30 GB" out || { cat out; exit 1; }
echo "make_room frees in its order, and only what a build short of room needs"
