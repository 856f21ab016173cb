#!/usr/bin/env bash
# Whole commands, as a user runs them, beside libvips's command-line tools in the same run: the render of
# a 4000 x 3000 project of five full-size layers (Normal, Multiply, Screen, Overlay, Differential) against
# `vips composite` of the same layers over the same white ground, JPEG and PNG 6000 x 4000 to BMP against
# `vips copy` to its own format, and `vlr info` against `vipsheader`. Best of 5 wall times; the peak memory
# of our render. Both sides use every core (vips's default; ours: worker_count()).
# Usage: bench/pictures_vs_libvips.sh [BUILD_DIR] [RUNS]
# Needs libvips's tools, which the build does not: apt-get install libvips-tools (this script installs
# them when it may: as root, or through sudo without a password).
set -euo pipefail
build=${1:-build}
runs=${2:-5}
vlr="$(cd "$build" && pwd)/bin/vlr"
[ -x "$vlr" ] || { echo "build $build/bin/vlr first (ninja -C $build vlr)"; exit 1; }
if ! command -v vips >/dev/null || ! command -v vipsheader >/dev/null; then
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo -n)
    "${sudo[@]}" apt-get install -y -q --no-install-recommends libvips-tools >/dev/null ||
        { echo "needs libvips's tools: apt-get install libvips-tools"; exit 1; }
fi
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (apt-get install time)"; exit 1; }
work=${VLR_BENCH_KEEP:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${VLR_BENCH_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work"

# ---- the pictures -------------------------------------------------------------------------------------
# Smooth noise in three bands, as photographs look to the codecs.
photo() {  # photo NAME WIDTH HEIGHT
    vips gaussnoise "n_$1.v" "$2" "$3" --mean 128 --sigma 60
    vips gaussblur "n_$1.v" "b_$1.v" 1.5
    vips bandjoin "b_$1.v b_$1.v b_$1.v" "j_$1.v"
    vips linear "j_$1.v" "l_$1.v" "1 0.8 1.2" "0 40 -20"
    vips cast "l_$1.v" "$1.v" uchar
    rm -f "n_$1.v" "b_$1.v" "j_$1.v" "l_$1.v"
}
photo big 6000 4000
vips jpegsave big.v photo.jpg --Q 90
vips pngsave big.v photo.png
photo layer 4000 3000
vips pngsave layer.v layer.png --compression 1

# Five layers of 32-bit BMP (the fourth byte the opacity), each another formula over the same picture.
mkdir -p p_files
formulas=("a|b|c|x" "1-a|b*y|c|1-y" "a*x|b|1-c|0.5+0.5*x*y" "b|c|a|y" "a|1-b|c*x|1-x*y")
modes=(0 10 11 22 28)
names=(Normal Multiply Screen Overlay Differential)
for i in 0 1 2 3 4; do
    IFS='|' read -r fr fg fb fa <<<"${formulas[$i]}"
    "$vlr" fx layer.png "p_files/$i.bmp" --r "$fr" --g "$fg" --b "$fb" --a "$fa"
    "$vlr" convert "p_files/$i.bmp" "layer$i.png"
    vips copy "layer$i.png" "layer$i.v"
done
one=" 1.00000000000000E+0000"
{
    printf '%s\r\n' "Velarium de Quorvin, versiunea 1, SH_18_CRS_DTD_SH10_RKG" 5 FaraIstorie 255 255 255 surface 4000 3000 0 0 "$one"
    for i in 0 1 2 3 4; do
        printf '%s\r\n' "${names[$i]}" "" "${modes[$i]}" 0 0 4000 3000 "$one" "$one" "$one" "$one" a b c "$((i + 1))"
    done
    printf '%s\r\n' 0 0
} >p.vlr
# The white ground, opaque, as vips's first (base) image.
vips black white0.v 4000 3000 --bands 4
vips linear white0.v white1.v 1 255
vips cast white1.v white2.v uchar
vips copy white2.v white.v --interpretation srgb
rm -f white0.v white1.v white2.v

# ---- timing -----------------------------------------------------------------------------------------------
best_of() {  # best wall time of $runs runs, in seconds
    local best="" t
    for _ in $(seq "$runs"); do
        /usr/bin/time -f "%e" -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
            { echo "failed: $* ($(cat "$work/err"))" >&2; exit 1; }
        t=$(tail -1 "$work/time")
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
    done
    echo "$best"
}
row() {  # row JOB OURS THEIRS PEER
    printf '| %-58s | %6.2f s | %-44s %6.2f s | %5.2fx |\n' "$1" "$2" "$4" "$3" "$(echo "$3 / $2" | bc -l)"
}

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); vips $(vips --version | head -1); best of $runs, whole commands"
echo "| job | ours | libvips | ratio (vips time / ours) |"
echo "|---|---|---|---|"
ours=$(best_of "$vlr" render p.vlr out.bmp)
theirs=$(best_of vips composite "white.v layer0.v layer1.v layer2.v layer3.v layer4.v" out.v "2 14 15 16 23")  # over multiply screen overlay difference
row "render 4000x3000, 5 layers, to BMP" "$ours" "$theirs" "vips composite (.v in and out):"
ours=$(best_of "$vlr" convert photo.jpg out.bmp)
theirs=$(best_of vips copy photo.jpg out.v)
row "JPEG 6000x4000 to BMP" "$ours" "$theirs" "vips copy to .v:"
ours=$(best_of "$vlr" convert photo.png out.bmp)
theirs=$(best_of vips copy photo.png out.v)
row "PNG 6000x4000 to BMP" "$ours" "$theirs" "vips copy to .v:"
ours=$(best_of "$vlr" info photo.jpg)
theirs=$(best_of vipsheader photo.jpg)
row "info of that JPEG" "$ours" "$theirs" "vipsheader:"
/usr/bin/time -f "%M" -o "$work/time" "$vlr" render p.vlr out.bmp >/dev/null 2>&1
peak=$(tail -1 "$work/time")
maps=$((5 * 4000 * 3000 * 4 + 2 * 4000 * 3000 * 3 + 4000 * 3000 * 3 + 54))
echo "peak memory of the render: $((peak / 1024)) MiB (layers' maps, two surface images and one BMP: $((maps / 1048576)) MiB)"
