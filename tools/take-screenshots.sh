#!/usr/bin/env bash
# Retakes docs/map.png, docs/flights.png, docs/charts.png, docs/map-800.png and docs/notams-800.png: builds the
# program (Release), feeds it 50 aircraft on loopback and photographs the page in headless Chromium (see
# tools/take-screenshots.mjs).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" release vantrel
node "$top/tools/take-screenshots.mjs" "$top/build/release/app/vantrel" "$top/docs"
