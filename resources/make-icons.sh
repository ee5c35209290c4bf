#!/bin/sh
# Renders the application icon into the hicolor PNG sizes. Run once after
# changing velloran.svg; the PNGs are kept in the tree so a build needs no
# SVG renderer. Needs rsvg-convert (librsvg2-bin).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
for size in 16 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" "$here/velloran.svg" -o "$here/icons/velloran-$size.png"
done
