#!/usr/bin/env bash
# Installs the dependencies, builds the program and its tools (Release, in build/release: app/vantrel,
# tools/streamgen, tools/replay) and runs the program with the options given. The build is quiet:
# its output goes to build/release-build.log and is shown only when it fails.
# With no options a demonstration set-up starts: feeders connect to port 30004,
# consumers read Beast on 30005, AVR on 30002 and BaseStation text on 30003, and the
# browser map is on http://localhost:8080/. Options given replace the demonstration set-up.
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
# The program runs in the state folder var/ (ignored by git), where it keeps "distances.json".
# File names given to it relative to the folder run.sh was started from are made absolute first.
file_options=" --db --dbro --frdb --log-file --silhouettes --pictures "
arguments=()
takes_file=false
for argument in "$@"; do
  if $takes_file && [ -n "$argument" ] && [ "${argument#/}" = "$argument" ]; then
    argument="$PWD/$argument"
  fi
  takes_file=false
  case "$argument" in
    --*=?*)
      name="${argument%%=*}" value="${argument#*=}"
      if [[ "$file_options" == *" $name "* ]] && [ "${value#/}" = "$value" ]; then
        argument="$name=$PWD/$value"
      fi
      ;;
    --*)
      [[ "$file_options" == *" $argument "* ]] && takes_file=true
      ;;
  esac
  arguments+=("$argument")
done
mkdir -p "$top/var"
cd "$top/var"
exec "$top/build/release/app/vantrel" "${arguments[@]}"
