#!/bin/sh
# Picture intake benchmark, run by hand: imports a 4000 x 3000 PNG and a
# 4000 x 3000 TIFF as a page (read, fit onto the white 850 x 1100 page, JPEG at
# quality 86, written as the next page file) with corvidane-cli, beside
# ImageMagick's convert making the same page:
#   convert in -resize 850x1100 -background white -extent 850x1100 -quality 86 out.jpg
# Each is run RUNS times (default 5); the median wall time, CPU time and peak
# memory of each are printed.
#
#   bench/intake_compare.sh [BUILD_DIR]     (default: build-bench in the repository)
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/common.sh"
build=${1:-$repo/build-bench}
runs=${RUNS:-5}

need_tools intake_compare convert /usr/bin/time cmake ninja
bench_build "$build" corvidane-cli -- -DCORVIDANE_TESTS=OFF

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A photo-like picture: smooth colour with noise, so the codecs have work.
convert -size 4000x3000 gradient:navy-orange -attenuate 0.4 +noise Gaussian -depth 8 "$work/in.png"
convert "$work/in.png" -compress LZW "$work/in.tif"

# Prints "median wall, median cpu, median peak KB" of `runs` runs of the command.
measure() {
  : >"$work/times"
  i=0
  while [ "$i" -lt "$runs" ]; do
    "$build/corvidane-cli" --home "$work/home" flush
    /usr/bin/time -a -o "$work/times" -f "%e %U %S %M" "$@" >/dev/null
    i=$((i + 1))
  done
  set -- $(medians "$work/times")
  printf "wall %.3f s  cpu %.3f s  peak %d KB\n" "$1" "$2" "$3"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for picture in in.png in.tif; do
  printf '%-7s corvidane-cli import: ' "$picture"
  measure "$build/corvidane-cli" --home "$work/home" import --quality 86 "$work/$picture"
  printf '%-7s convert:              ' "$picture"
  measure convert "$work/$picture" -resize 850x1100 -background white -extent 850x1100 \
    -quality 86 "$work/out.jpg"
done
