#!/usr/bin/env bash
# Installs the dependencies, builds the sanitizer build and runs every test, then the tests of the
# threads under ThreadSanitizer (scripts/tsan.sh; TSAN=0 leaves them out), then builds the fuzz
# targets and runs each for 20 seconds (two at a time; FUZZ_SECONDS and FUZZ_JOBS change that,
# FUZZ_SECONDS=0 leaves them out).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" debug
(cd "$top/build/debug" && ctest --output-on-failure -j "$(nproc)" "$@")
if [ "${TSAN:-1}" != 0 ]; then
  "$top/scripts/tsan.sh"
fi
if [ "${FUZZ_SECONDS:-20}" != 0 ]; then
  FUZZ_JOBS=${FUZZ_JOBS:-2} "$top/scripts/fuzz.sh" "${FUZZ_SECONDS:-20}"
fi
