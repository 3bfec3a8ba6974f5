#!/usr/bin/env bash
# The reference services server's pytest suite (scripts/reference_services/tests), run with Debian's
# python3, where scripts/bootstrap installs python3-aiohttp and python3-pytest. Without them the
# test says so and is skipped (exit 77).
# Usage: services-server-test.sh REPOSITORY_ROOT
set -euo pipefail
source_root=$1
python=/usr/bin/python3
if ! "$python" -c 'import aiohttp, pytest' 2>/dev/null; then
  echo "SKIPPED: the reference services server's tests need python3-aiohttp and python3-pytest" \
       "for $python: run scripts/bootstrap" >&2
  exit 77
fi
scratch=$(mktemp -d "${TEST_TMPDIR:-${TMPDIR:-/tmp}/}services-server.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$source_root/scripts/reference_services/tests"
PYTHONDONTWRITEBYTECODE=1 exec "$python" -m pytest -q -p no:cacheprovider --basetemp="$scratch/pytest"
