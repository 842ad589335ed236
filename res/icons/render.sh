#!/bin/sh
# Regenerates the PNG application icons from ostrel-utility.svg.
# Requires rsvg-convert from the Debian package librsvg2-bin
#   (apt-get install librsvg2-bin).
set -e
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" ostrel-utility.svg -o "ostrel-utility-$size.png"
done
