#!/bin/sh
# Text recognition benchmark, run by hand, on 300-dpi text pages (2550 x 3300,
# DejaVu Serif 12 pt, JPEG quality 86) that ocr_bench writes:
#   one page   ocr_bench page (our recognition, the library's loading included)
#              beside `tesseract page.jpg out pdf`
#   20 pages   corvidane-cli create --ocr (the text cache emptied first; pages
#              read on all cores) beside tesseract on each page in turn
#   size       the searchable PDF beside the image-only one of the same pages
#   window     ocr_bench window: 10 pages read in the background (longest UI
#              stall), then Create with every text read beside Create without
#              OCR
# Each timed step runs RUNS times (default 3); medians are printed with the
# ratios the goals are about. The machine's other load changes the figures.
#
#   bench/ocr_compare.sh [BUILD_DIR] [RUNS]   (default: build-bench)
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/common.sh"
build=${1:-$repo/build-bench}
runs=${2:-3}
need_tools ocr_compare tesseract /usr/bin/time cmake ninja

bench_build "$build" ocr_bench corvidane-cli

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
home="$work/home"
"$build/bench/ocr_bench" pages "$home/Temp" 20 2>/dev/null
page="$home/Temp/Page1.jpg"
cli="$build/corvidane-cli"

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) (figures are only fair near 0); $(nproc) cores"

set -- $(measure : "$build/bench/ocr_bench" page "$page")
one_wall=$1 one_cpu=$2
set -- $(measure : tesseract "$page" "$work/one" pdf)
tess_wall=$1 tess_cpu=$2
# The command's own parallel loops spin on some machines (a virtual one's
# most of all); with one thread it does the work ours does, on one core.
set -- $(measure : env OMP_THREAD_LIMIT=1 tesseract "$page" "$work/one" pdf)
tess1_wall=$1 tess1_cpu=$2

cat >"$work/tesseract_each.sh" <<SCRIPT
#!/bin/sh
for f in "$home"/Temp/Page*.jpg; do tesseract "\$f" "$work/each" pdf 2>/dev/null; done
SCRIPT
chmod +x "$work/tesseract_each.sh"
forget() { rm -rf "$home/.text-cache"; }
set -- $(measure forget "$cli" --home "$home" create -o "$work/ocr.pdf" --ocr)
many_wall=$1 many_cpu=$2
set -- $(measure : "$work/tesseract_each.sh")
each_wall=$1 each_cpu=$2
set -- $(measure : env OMP_THREAD_LIMIT=1 "$work/tesseract_each.sh")
each1_wall=$1 each1_cpu=$2
"$cli" --home "$home" create -o "$work/plain.pdf" >/dev/null
ocr_size=$(stat -c %s "$work/ocr.pdf")
plain_size=$(stat -c %s "$work/plain.pdf")

echo
printf '%-44s %7s ms wall %7s ms CPU (median of %s)\n' \
  "one page: ocr_bench page" "$one_wall" "$one_cpu" "$runs" \
  "one page: tesseract page.jpg out pdf" "$tess_wall" "$tess_cpu" "$runs" \
  "one page: the same, OMP_THREAD_LIMIT=1" "$tess1_wall" "$tess1_cpu" "$runs" \
  "20 pages: corvidane-cli create --ocr" "$many_wall" "$many_cpu" "$runs" \
  "20 pages: tesseract on each page in turn" "$each_wall" "$each_cpu" "$runs" \
  "20 pages: the same, OMP_THREAD_LIMIT=1" "$each1_wall" "$each1_cpu" "$runs"
awk -v o="$one_wall" -v t="$tess_wall" -v t1="$tess1_wall" -v m="$many_wall" -v e="$each_wall" -v e1="$each1_wall" \
    -v s="$ocr_size" -v p="$plain_size" 'BEGIN {
  printf "one page: ours / tesseract = %.2f (goal: at most 1.05)\n", o / t
  printf "one page: ours / tesseract on one thread = %.2f (the like-for-like figure)\n", o / t1
  printf "20 pages: create --ocr / tesseract in turn = %.2f (goal: at most 0.6)\n", m / e
  printf "20 pages: create --ocr / tesseract in turn on one thread = %.2f (like for like)\n", m / e1
  printf "size: searchable %d bytes / image-only %d bytes = %.3f (goal: at most 1.05)\n", s, p, s / p }'

echo
whome="$work/window"
mkdir -p "$whome/Temp"
for n in 1 2 3 4 5 6 7 8 9 10; do cp "$home/Temp/Page$n.jpg" "$whome/Temp/"; done
"$build/bench/ocr_bench" window "$whome" 2>/dev/null
echo "goals: longest UI stall at most 50 ms (beside the machine's own with nothing read);"
echo "       Create with OCR at most 1.2 x without"
