#!/usr/bin/env bash
# `vlr fx` beside ImageMagick's `convert IN -fx` on the same picture with the same per-channel formulas.
# Usage: bench/fx_vs_imagemagick.sh [BUILD_DIR] [SIZE]   (needs imagemagick; default build/ and 2000)
set -euo pipefail
build=${1:-build}
size=${2:-2000}
vlr="$build/bin/vlr"
command -v convert >/dev/null || { echo "needs ImageMagick's convert (apt-get install imagemagick)"; exit 1; }
[ -x "$vlr" ] || { echo "build $vlr first"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size "${size}x${size}" -seed 1 plasma:fractal -depth 8 -type TrueColor "BMP3:$work/in.bmp"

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

run_case() {  # name, our three formulas (a b c), ImageMagick's formula over u
    local name=$1 fr=$2 fg=$3 fb=$4 im=$5
    local ours theirs
    ours=$(best_of "$vlr" fx "$work/in.bmp" "$work/ours.bmp" --r "$fr" --g "$fg" --b "$fb")
    theirs=$(best_of convert "$work/in.bmp" -channel RGB -fx "$im" "BMP3:$work/theirs.bmp")
    printf '%-34s vlr fx %7.3f s   convert -fx %8.3f s   ratio %6.1fx\n' "$name" "$ours" "$theirs" "$(echo "$theirs / $ours" | bc -l)"
}

echo "picture ${size}x${size}, best of 3 runs, $(nproc) cores"
run_case "blend toward grey by x" "a*x+(1-x)*0.5" "b*x+(1-x)*0.5" "c*x+(1-x)*0.5" "u*(i/(w-1))+(1-i/(w-1))*0.5"
run_case "sin(channel*10)/2+0.5" "sin(a*10)/2+0.5" "sin(b*10)/2+0.5" "sin(c*10)/2+0.5" "sin(u*10)/2+0.5"
run_case "radial vignette" "a*(1-sqrt((x-0.5)^2+(y-0.5)^2))" "b*(1-sqrt((x-0.5)^2+(y-0.5)^2))" \
         "c*(1-sqrt((x-0.5)^2+(y-0.5)^2))" "u*(1-sqrt((i/(w-1)-0.5)^2+(j/(h-1)-0.5)^2))"
