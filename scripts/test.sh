#!/usr/bin/env bash
# Installs the dependencies, builds the sanitizer build and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" debug
cd "$top/build/debug"
ctest --output-on-failure -j "$(nproc)" "$@"
