#!/usr/bin/env bash
# `loomwarp --map` beside ImageMagick's `convert IN -fx` doing the same mapping with bilinear sampling,
# whole commands (load, mapping, save), on 1 and 2 threads each:
#   analytic  the default formulas x+sin(4*y)/10, y+cos(4*x)/10 on a SIZE x SIZE picture;
#   rk4       the default differential system (x' = y, y' = x-x^3+0.25*y+0.3*cos(0.9*t), t from 0.1
#             to 1 in steps of 0.1: nine Runge-Kutta steps) on an RK4_SIZE x RK4_SIZE picture; for
#             ImageMagick the nine steps are a counted while() loop in its -fx language (it takes about
#             1.6 ms a pixel, so the default RK4 picture is smaller).
# Ours: best of 3 runs. ImageMagick: one run (it takes minutes).
# Usage: bench/loomwarp_vs_imagemagick.sh [BUILD_DIR] [SIZE] [RK4_SIZE]   (defaults build/, 2000, 250)
set -euo pipefail
build=${1:-build}
size=${2:-2000}
rk4_size=${3:-250}
lw="$build/bin/loomwarp"
command -v convert >/dev/null || { echo "needs ImageMagick's convert (apt-get install imagemagick)"; exit 1; }
[ -x "$lw" ] || { echo "build $lw first"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size "${size}x${size}" -seed 1 plasma:fractal -depth 8 -type TrueColor "BMP3:$work/in.bmp"
convert -size "${rk4_size}x${rk4_size}" -seed 2 plasma:fractal -depth 8 -type TrueColor "BMP3:$work/rk4.bmp"

now() { date +%s.%N; }
time_of() {  # wall time of one run of the command
    local t0 t1
    t0=$(now); "$@" >/dev/null; t1=$(now)
    echo "$t1 - $t0" | bc -l
}
best_of() {  # best wall time of 3 runs
    local best="" d
    for _ in 1 2 3; do
        d=$(time_of "$@")
        if [ -z "$best" ] || [ "$(echo "$d < $best" | bc -l)" = 1 ]; then best=$d; fi
    done
    echo "$best"
}

# The plane point of pixel (i, j) over the rectangle -1..1 and the source position of a plane point
# are the same on both sides; ImageMagick's -virtual-pixel mirror stands for our "Mirror".
im_analytic='xx=-1+2*i/(w-1); yy=-1+2*j/(h-1); p{(xx+sin(4*yy)/10+1)/2*(w-1),(yy+cos(4*xx)/10+1)/2*(h-1)}'

im_rk4() {  # nine RK4 steps of dt = 0.1 from t = 0.1 (a counted loop: -fx refuses the nine written out)
    local step='kax=0.1*qy; kay=0.1*(qx-qx^3+0.25*qy+0.3*cos(0.9*tt));'
    step+=' rx=qx+kax/2; ry=qy+kay/2; kbx=0.1*ry; kby=0.1*(rx-rx^3+0.25*ry+0.3*cos(0.9*(tt+0.05)));'
    step+=' rx=qx+kbx/2; ry=qy+kby/2; kcx=0.1*ry; kcy=0.1*(rx-rx^3+0.25*ry+0.3*cos(0.9*(tt+0.05)));'
    step+=' rx=qx+kcx; ry=qy+kcy; kdx=0.1*ry; kdy=0.1*(rx-rx^3+0.25*ry+0.3*cos(0.9*(tt+0.1)));'
    step+=' qx=qx+(kax+2*kbx+2*kcx+kdx)/6; qy=qy+(kay+2*kby+2*kcy+kdy)/6; tt=tt+0.1; nn=nn+1'
    echo "qx=-1+2*i/(w-1); qy=-1+2*j/(h-1); tt=0.1; nn=0; while(nn<9, $step); p{(qx+1)/2*(w-1),(qy+1)/2*(h-1)}"
}

run_case() {  # name, picture, our options, ImageMagick's formula
    local name=$1 pic=$2 ours_opts=$3 im=$4 threads ours theirs
    for threads in 1 2; do
        # shellcheck disable=SC2086
        ours=$(best_of "$lw" --map "$pic" "$work/ours.bmp" $ours_opts --threads "$threads")
        theirs=$(MAGICK_THREAD_LIMIT=$threads time_of convert "$pic" -virtual-pixel mirror -interpolate bilinear \
                 -fx "$im" "BMP3:$work/theirs.bmp")
        printf '%-10s %d thread(s)   loomwarp %7.3f s   convert -fx %8.2f s   ratio %7.1fx\n' \
            "$name" "$threads" "$ours" "$theirs" "$(echo "$theirs / $ours" | bc -l)"
    done
}

echo "analytic ${size}x${size}, rk4 ${rk4_size}x${rk4_size}; ours best of 3, ImageMagick one run; $(nproc) cores"
run_case analytic "$work/in.bmp" "" "$im_analytic"
run_case rk4 "$work/rk4.bmp" "--kind ode --method rk4" "$(im_rk4)"
