#!/usr/bin/env bash
# Draws the program's two icons (idle and recording) with ImageMagick; the results are kept
# in the repository, so only a change of the drawing needs this.
set -euo pipefail
out=$(cd "$(dirname "$0")/../app/res" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
draw() {  # name, dot colour
    for s in 16 24 32 48 64 256; do
        r=$((s * 15 / 32))      # lens radius
        d=$((s * 7 / 32))       # dot radius
        c=$((s / 2))
        convert -size ${s}x${s} xc:none \
            -fill '#1F2430' -draw "roundrectangle 0,0 $((s - 1)),$((s - 1)) $((s / 5)),$((s / 5))" \
            -fill '#F2F4F8' -draw "circle $c,$c $c,$((c - r + s / 16))" \
            -fill "$2" -draw "circle $c,$c $c,$((c - d))" \
            "$tmp/$1-$s.png"
    done
    convert "$tmp/$1"-{16,24,32,48,64,256}.png "$out/$1.ico"
}
draw idle '#3A7BEA'
draw recording '#E53935'
