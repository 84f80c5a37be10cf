#!/usr/bin/env bash
# Renders the 20 x 16 flag bitmaps (24-bit BMP) of webui/files/img/flags/ named in tools/flags.tsv:
# each from a flag of the MIT-licensed flag-icons package (installed in webui/node_modules by
# scripts/setup.sh) or from our own webui/images/flags/*.svg, with the military mark of
# webui/images/flags/military.svg on the _Mil names. The results are committed; run this after
# changing the table or a source. Needs Debian's librsvg2-bin and imagemagick.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
icons="$top/webui/node_modules/flag-icons/flags/4x3"
own="$top/webui/images/flags"
target="$top/webui/files/img/flags"
convert=${IMAGEMAGICK_CONVERT:-/usr/bin/convert}
for tool in rsvg-convert "$convert"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "render-flags: $tool is missing (apt-get install librsvg2-bin imagemagick)" >&2
    exit 1
  fi
done
if [ ! -d "$icons" ]; then
  echo "render-flags: $icons is missing: run scripts/setup.sh" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rsvg-convert -w 20 -h 16 "$own/military.svg" -o "$work/military.png"
rm -rf "$target"
mkdir -p "$target"
count=0
while IFS=$'\t' read -r name source; do
  case "$name" in '' | '#'*) continue ;; esac
  case "$source" in
    =*) svg="$own/${source#=}.svg" ;;
    *) svg="$icons/$source.svg" ;;
  esac
  png="$work/$source.png"
  if [ ! -f "$png" ]; then
    rsvg-convert -w 20 -h 16 --keep-aspect-ratio "$svg" -o "$work/raw.png"
    "$convert" "$work/raw.png" -background white -gravity center -extent 20x16 "$png"
  fi
  layers=("$png")
  case "$name" in *_Mil | *_Mil2) layers+=("$work/military.png" -composite) ;; esac
  "$convert" "${layers[@]}" -background white -flatten -alpha off -type TrueColor "BMP3:$target/$name.bmp"
  count=$((count + 1))
done < "$top/tools/flags.tsv"
echo "render-flags: $count flags in webui/files/img/flags"
