#!/usr/bin/env bash
# Installs the dependencies, builds the release binary and runs it.
# With no options a demonstration set-up starts: feeders connect to port 30004,
# consumers read Beast on 30005, AVR on 30002 and BaseStation text on 30003.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" release
if [ $# -eq 0 ]; then
  set -- --inServer 30004 --outServer beast:30005 --outServer avr:30002 --outServer msg:30003
fi
exec "$top/build/release/app/vantrel" "$@"
