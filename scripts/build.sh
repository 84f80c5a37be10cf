#!/usr/bin/env bash
# Configures and builds one build tree, or only the targets named.
#   scripts/build.sh [debug|release|tsan|fuzz] [target...]   (default: debug, the sanitizer test build)
# debug   -> build/debug   : -fsanitize=address,undefined, tests included
# release -> build/release : optimised, benchmarks and tools included
# tsan    -> build/tsan    : -fsanitize=thread at -O1, tests included (scripts/tsan.sh builds and
#                            runs the tests of the threads)
# fuzz    -> build/fuzz    : clang, the libraries and the libFuzzer targets only (tests/fuzz)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-debug}
shift || true
case "$kind" in
  debug)   dir="$top/build/debug";   args=(-DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON) ;;
  release) dir="$top/build/release"; args=(-DCMAKE_BUILD_TYPE=Release -DVANTREL_SANITIZE=OFF) ;;
  tsan)    dir="$top/build/tsan";    args=(-DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=OFF -DVANTREL_THREAD_SANITIZE=ON) ;;
  fuzz)    dir="$top/build/fuzz";    args=(-DCMAKE_BUILD_TYPE=Debug -DVANTREL_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14) ;;
  *) echo "usage: $0 [debug|release|tsan|fuzz] [target...]" >&2; exit 1 ;;
esac
cmake -S "$top" -B "$dir" "${args[@]}" >/dev/null
targets=()
if [ $# -gt 0 ]; then
  targets=(--target "$@")
fi
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
