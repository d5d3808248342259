#!/bin/sh
# Page turn benchmark, run by hand: one 2550 x 3300 scanned page (JPEG quality
# 86) turned by 90 degrees and written at quality 90, three ways:
#   turn   rotate_page_bench: read, decode, turn, encode, write, rename
#   codec  rotate_page_bench without the turn: what the turn adds to
#   convert  convert page.jpg -rotate 90 -quality 90 out.jpg (ImageMagick)
# Each runs RUNS times (default 7) as a whole process under /usr/bin/time;
# the medians are printed with the ratios the goals are about.
#
#   bench/rotate_compare.sh [BUILD_DIR] [RUNS]   (default: build-bench)
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/common.sh"
build=${1:-$repo/build-bench}
runs=${2:-7}
need_tools rotate_compare convert /usr/bin/time cmake ninja

bench_build "$build" strip_pages rotate_page_bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
QT_QPA_PLATFORM=offscreen "$build/bench/strip_pages" "$work" 1 2>/dev/null
page="$work/Page1.jpg"

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) (figures are only fair near 0)"
"$build/bench/rotate_page_bench" turn "$page" "$work/turn.jpg"
"$build/bench/rotate_page_bench" codec "$page" "$work/codec.jpg"
set -- $(measure : "$build/bench/rotate_page_bench" turn "$page" "$work/turn.jpg")
turn_wall=$1 turn_cpu=$2
set -- $(measure : "$build/bench/rotate_page_bench" codec "$page" "$work/codec.jpg")
codec_wall=$1 codec_cpu=$2
set -- $(measure : convert "$page" -rotate 90 -quality 90 "$work/convert.jpg")
convert_wall=$1 convert_cpu=$2

echo
printf '%-40s %6s ms wall %6s ms CPU (median of %s)\n' \
  "rotate_page_bench turn" "$turn_wall" "$turn_cpu" "$runs" \
  "rotate_page_bench codec (no turn)" "$codec_wall" "$codec_cpu" "$runs" \
  "convert -rotate 90 -quality 90" "$convert_wall" "$convert_cpu" "$runs"
awk -v t="$turn_wall" -v c="$codec_wall" -v m="$convert_wall" 'BEGIN {
  printf "the turn adds %.0f %% to decode + encode (goal: at most 20 %%)\n", (t / c - 1) * 100
  printf "turn / convert = %.2f (goal: under 0.5)\n", t / m }'
