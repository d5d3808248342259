#!/bin/sh
# Watermark benchmark, run by hand: "Confidential" stamped on every page of a
# project of PAGES scanned-looking pages of 2550 x 3300 (JPEG quality 86),
#   cli      corvidane-cli watermark --all (the pages side by side on every
#            core, each written again at quality 90)
#   convert  convert page.jpg -font DejaVu-Sans -pointsize 56 -fill red
#            -annotate +0+0 Confidential -quality 90 out.jpg, page by page
# Each runs RUNS times (default 5) as a whole process under /usr/bin/time; the
# pages are put back before every run of the cli. The medians are printed per
# page, with the CPU time beside the wall time (CPU / wall near the number of
# cores says they were all used) and the ratio the goal is about.
#
#   bench/watermark_compare.sh [BUILD_DIR] [RUNS] [PAGES]
#                              (defaults: build-bench 5 50)
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/common.sh"
build=${1:-$repo/build-bench}
runs=${2:-5}
pages=${3:-50}
need_tools watermark_compare convert /usr/bin/time cmake ninja

bench_build "$build" strip_pages corvidane-cli

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
QT_QPA_PLATFORM=offscreen "$build/bench/strip_pages" "$work/pages" "$pages" 2>/dev/null
mkdir -p "$work/home/Temp"

restore() {
  cp "$work"/pages/Page*.jpg "$work/home/Temp/"
}

# The convert command for every page, in one shell ("$0" is the work folder).
convert_pages='for page in "$0"/pages/Page*.jpg; do
  convert "$page" -font DejaVu-Sans -pointsize 56 -fill red -annotate +0+0 Confidential \
    -quality 90 "$0/out.jpg"
done'

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) (figures are only fair near 0)"
echo "cores: $(nproc)"
set -- $(measure restore "$build/corvidane-cli" --home "$work/home" watermark --all \
  --at 20,100 --text Confidential --font "DejaVu Sans" --size 56 --color Red)
cli_wall=$1 cli_cpu=$2
set -- $(measure true sh -c "$convert_pages" "$work")
convert_wall=$1 convert_cpu=$2

echo
awk -v n="$pages" -v r="$runs" -v cw="$cli_wall" -v cc="$cli_cpu" -v mw="$convert_wall" \
  -v mc="$convert_cpu" 'BEGIN {
  printf "%-36s %7.1f ms wall %7.1f ms CPU per page (median of %d)\n",
    "corvidane-cli watermark --all", cw / n, cc / n, r
  printf "%-36s %7.1f ms wall %7.1f ms CPU per page (median of %d)\n",
    "convert -annotate, page by page", mw / n, mc / n, r
  printf "cli CPU / wall = %.2f (cores in use)\n", cc / cw
  printf "cli / convert per page = %.2f (goal: under 0.5)\n", cw / mw }'
