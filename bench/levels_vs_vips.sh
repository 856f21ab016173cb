#!/usr/bin/env bash
# `vlr effect IN OUT colour-control` (levels with gamma) beside libvips `vips maplut` and ImageMagick
# `convert -level` on the same picture, whole commands (load, map, save). libvips gets the very table
# vlr builds (vlr applies it to a 256 x 1 ramp); ImageMagick its own `-level black,white,gamma`.
# Usage: bench/levels_vs_vips.sh [BUILD_DIR] [WIDTH] [HEIGHT]   (default build/, 4000 x 3000)
set -euo pipefail
build=${1:-build}
w=${2:-4000}
h=${3:-3000}
vlr="$build/bin/vlr"
command -v vips >/dev/null || { echo "needs libvips-tools (vips)"; exit 1; }
command -v convert >/dev/null || { echo "needs ImageMagick's convert"; exit 1; }
[ -x "$vlr" ] || { echo "build $vlr first"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size "${w}x${h}" -seed 1 plasma:fractal -depth 8 -type TrueColor "BMP3:$work/in.bmp"
convert "$work/in.bmp" "$work/in.png"
vips copy "$work/in.png" "$work/in.v"
keys=(levels=20,128,235,0,128,255 gamma=1.2)

# The table: a ramp through the same effect, as a 256 x 1 three-band picture.
convert -size 1x256 gradient:black-white -rotate -90 -depth 8 -type TrueColor "BMP3:$work/ramp.bmp"
"$vlr" effect "$work/ramp.bmp" "$work/lut.bmp" colour-control "${keys[@]}" >/dev/null
vips copy "$work/lut.bmp" "$work/lut.v"

now() { date +%s.%N; }
best_of() {  # best wall time of 3 runs of the command
    local best=""
    for _ in 1 2 3; do
        local t0 t1 d
        t0=$(now); "$@" >/dev/null; t1=$(now)
        d=$(echo "$t1 - $t0" | bc -l)
        if [ -z "$best" ] || [ "$(echo "$d < $best" | bc -l)" = 1 ]; then best=$d; fi
    done
    echo "$best"
}

echo "picture ${w}x${h}, best of 3 runs, $(nproc) cores; ${keys[*]}"
ours=$(best_of "$vlr" effect "$work/in.bmp" "$work/ours.bmp" colour-control "${keys[@]}")
vips_t=$(best_of vips maplut "$work/in.v" "$work/vips.v" "$work/lut.v")
im=$(best_of convert "$work/in.bmp" -level 7.8431%,92.1569%,1.2 "BMP3:$work/im.bmp")
printf 'own formats (BMP, vips .v):  vlr %7.3f s   vips maplut %7.3f s   convert -level %7.3f s\n' "$ours" "$vips_t" "$im"
ours=$(best_of "$vlr" effect "$work/in.png" "$work/ours.png" colour-control "${keys[@]}")
vips_t=$(best_of vips maplut "$work/in.png" "$work/vips.png" "$work/lut.v")
im=$(best_of convert "$work/in.png" -level 7.8431%,92.1569%,1.2 "$work/im.png")
printf 'PNG in and out:              vlr %7.3f s   vips maplut %7.3f s   convert -level %7.3f s\n' "$ours" "$vips_t" "$im"
# The same table: vips's result equals ours.
vips copy "$work/vips.v" "$work/vips_check.png"
if [ "$(compare -metric AE "$work/ours.bmp" "$work/vips_check.png" null: 2>&1)" = 0 ]; then
    echo "vips maplut and vlr agree pixel for pixel"
else
    echo "note: vips maplut and vlr differ"
fi
