#!/bin/sh
# PDF benchmark, run by hand: makes one PDF of 200 scanned pages (2550 x 3300
# JPEGs, quality 86) with `corvidane-cli create`, with img2pdf (which embeds
# JPEG data unchanged as we do) and by plainly copying the same bytes into one
# file (`cat > file`), and prints the wall time and peak memory of each. Our
# save ends with fdatasync before the rename (QSaveFile), which neither img2pdf
# nor cat does, so the copy is also shown followed by `sync FILE`.
#
#   bench/pdf_compare.sh [BUILD_DIR]     (default: build-bench in the repository)
#
# The pages are written once, by strip_pages, to $CORVIDANE_BENCH_PDF_PAGES
# (default /tmp/corvidane-bench/pdf-pages) and reused. Every command reads them
# from the page cache and writes its file into the same folder of /tmp. Each
# one runs $RUNS times (default 3); the run with the median wall time is shown.
# Other work on the machine makes the wall times meaningless, so the load
# average is printed first.
#
# Goals: faster than img2pdf, within 1.5 x the plain copy, and a peak memory
# under 1.1 x the total size of the page files.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/common.sh"
build=${1:-$repo/build-bench}
pages=${CORVIDANE_BENCH_PDF_PAGES:-/tmp/corvidane-bench/pdf-pages}
runs=${RUNS:-3}
count=200

need_tools pdf_compare /usr/bin/time /usr/bin/python3 qpdf pdfimages cmake ninja
if ! /usr/bin/python3 -c 'import img2pdf' 2>/dev/null; then
  echo "pdf_compare: img2pdf is missing (python3-img2pdf); run scripts/setup" >&2
  exit 1
fi

bench_build "$build" strip_pages corvidane-cli

export QT_QPA_PLATFORM=offscreen
"$build/bench/strip_pages" "$pages" "$count" 2>/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT INT TERM
# corvidane-cli takes the pages of a ProgramFolder: link them into one.
mkdir -p "$out/home/Temp"
files=""
n=1
while [ "$n" -le "$count" ]; do
  ln "$pages/Page$n.jpg" "$out/home/Temp/Page$n.jpg" 2>/dev/null ||
    cp "$pages/Page$n.jpg" "$out/home/Temp/Page$n.jpg"
  files="$files $out/home/Temp/Page$n.jpg"
  n=$((n + 1))
done
# shellcheck disable=SC2086
total=$(cat $files | wc -c)
# shellcheck disable=SC2086
cat $files >/dev/null

# Runs a command $runs times under /usr/bin/time -v, the output file removed
# before each run; keeps the report of the median run as $out/$1.time.
measure() {
  name=$1 target=$2
  shift 2
  i=1
  while [ "$i" -le "$runs" ]; do
    rm -f "$target"
    if ! /usr/bin/time -v -o "$out/$name.$i.time" "$@" >/dev/null 2>"$out/$name.err"; then
      cat "$out/$name.err" "$out/$name.$i.time" >&2
      exit 1
    fi
    i=$((i + 1))
  done
  for f in "$out/$name".*.time; do
    printf '%s %s\n' "$(wall "$f")" "$f"
  done | sort -n | sed -n "$(((runs + 1) / 2))p" | cut -d' ' -f2 | xargs -I{} cp {} "$out/$name.time"
}

wall() {
  awk '/Elapsed \(wall clock\)/ { n = split($NF, p, ":"); w = 0
                                  for (i = 1; i <= n; i++) w = w * 60 + p[i]; print w }' "$1"
}

rss() {
  awk '/Maximum resident set/ { print $NF * 1024 }' "$1"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) (2 cores; figures are only fair near 0)"
echo "$count page files, $(awk -v t="$total" 'BEGIN { printf "%.1f MiB", t / 1048576 }') in all"
echo

# shellcheck disable=SC2086
measure cat "$out/cat.pdf" sh -c 'out=$1; shift; exec cat "$@" >"$out"' sh "$out/cat.pdf" $files
# shellcheck disable=SC2086
measure catsync "$out/catsync.pdf" \
  sh -c 'out=$1; shift; cat "$@" >"$out" && sync "$out"' sh "$out/catsync.pdf" $files
# shellcheck disable=SC2086
measure img2pdf "$out/img2pdf.pdf" /usr/bin/python3 -m img2pdf -o "$out/img2pdf.pdf" $files
measure corvidane "$out/corvidane.pdf" \
  "$build/corvidane-cli" --home "$out/home" create -o "$out/corvidane.pdf"

# Our PDF must be sound and carry every page, or its figures mean nothing.
qpdf --check "$out/corvidane.pdf" >/dev/null
images=$(pdfimages -list "$out/corvidane.pdf" | tail -n +3 | wc -l)
if [ "$images" -ne "$count" ]; then
  echo "pdf_compare: the PDF holds $images images, not $count" >&2
  exit 1
fi

line() {
  w=$(wall "$out/$1.time") r=$(rss "$out/$1.time")
  awk -v name="$2" -v w="$w" -v r="$r" -v t="$total" -v s="$(wc -c <"$3")" 'BEGIN {
    printf "%-28s %8.0f ms wall %8.1f MiB peak (%4.2f x the pages) %8.1f MiB file\n",
           name, w * 1000, r / 1048576, r / t, s / 1048576 }'
}

echo "median of $runs runs, whole processes measured alike by /usr/bin/time -v:"
line corvidane "corvidane-cli create" "$out/corvidane.pdf"
line img2pdf "img2pdf" "$out/img2pdf.pdf"
line cat "cat > file" "$out/cat.pdf"
line catsync "cat > file; sync file" "$out/catsync.pdf"
echo
awk -v ours="$(wall "$out/corvidane.time")" -v img="$(wall "$out/img2pdf.time")" \
  -v cat="$(wall "$out/cat.time")" -v catsync="$(wall "$out/catsync.time")" \
  -v rss="$(rss "$out/corvidane.time")" -v t="$total" 'BEGIN {
  printf "corvidane / img2pdf wall: %.2f (goal < 1)\n", ours / img
  printf "corvidane / cat wall:     %.2f (goal <= 1.5)\n", ours / cat
  printf "corvidane / cat+sync:     %.2f\n", ours / catsync
  printf "corvidane peak / pages:   %.2f (goal < 1.1)\n", rss / t }'
