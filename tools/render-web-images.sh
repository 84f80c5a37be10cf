#!/usr/bin/env bash
# Renders the browser application's images from their SVG sources in webui/images/ into
# webui/files/img/ (which the build embeds): each SVG becomes a PNG of its own size, except
# aircraft.svg (a JPEG) and favicon.svg (an icon of 16 and 32 pixels). The results are committed;
# run this after changing a source. Needs Debian's librsvg2-bin and imagemagick.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
sources="$top/webui/images"
target="$top/webui/files/img"
# ImageMagick's own convert (another program of that name may come first on the PATH).
convert=${IMAGEMAGICK_CONVERT:-/usr/bin/convert}
for tool in rsvg-convert "$convert"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "render-web-images: $tool is missing (apt-get install librsvg2-bin imagemagick)" >&2
    exit 1
  fi
done
mkdir -p "$target"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for svg in "$sources"/*.svg; do
  name=$(basename "$svg" .svg)
  case "$name" in
    aircraft)
      rsvg-convert "$svg" -o "$work/$name.png"
      "$convert" "$work/$name.png" -strip -quality 88 "$target/$name.jpg" ;;
    favicon)
      rsvg-convert -w 16 -h 16 "$svg" -o "$work/16.png"
      rsvg-convert -w 32 -h 32 "$svg" -o "$work/32.png"
      "$convert" "$work/16.png" "$work/32.png" "$target/favicon.ico" ;;
    *)
      rsvg-convert "$svg" -o "$work/$name.png"
      # No time stamps or other chunks that change between runs.
      "$convert" "$work/$name.png" -strip "$target/$name.png" ;;
  esac
done
echo "render-web-images: $(ls "$target" | wc -l) images in webui/files/img"
