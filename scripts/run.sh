#!/usr/bin/env bash
# Installs the dependencies, builds the program and its tools (Release, in build/release: app/vantrel,
# tools/streamgen, tools/replay) and runs the program with the options given. The build is quiet:
# its output goes to build/release-build.log and is shown only when it fails.
# With no options a demonstration set-up starts: feeders connect to port 30004,
# consumers read Beast on 30005, AVR on 30002 and BaseStation text on 30003, and the
# browser map is on http://localhost:8080/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
log="$top/build/release-build.log"
mkdir -p "$top/build"
if [ ! -x "$top/build/release/app/vantrel" ]; then
  echo "run.sh: building the program and its tools in build/release, once (a few minutes)" >&2
fi
if ! "$top/scripts/build.sh" release vantrel streamgen replay >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "run.sh: the build failed; its whole output is in $log" >&2
  exit 1
fi
if [ $# -eq 0 ]; then
  set -- --inServer 30004 --outServer beast:30005 --outServer avr:30002 --outServer msg:30003 --web 8080
fi
exec "$top/build/release/app/vantrel" "$@"
