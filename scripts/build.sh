#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh [debug|release]   (default: debug, the sanitizer test build)
# debug   -> build/debug   : -fsanitize=address,undefined, tests included
# release -> build/release : optimised, benchmarks and tools included
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-debug}
case "$kind" in
  debug)   dir="$top/build/debug";   args=(-DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON) ;;
  release) dir="$top/build/release"; args=(-DCMAKE_BUILD_TYPE=Release -DVANTREL_SANITIZE=OFF) ;;
  *) echo "usage: $0 [debug|release]" >&2; exit 1 ;;
esac
cmake -S "$top" -B "$dir" "${args[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
