#!/bin/sh
# PDF benchmark, run by hand: makes one PDF of scanned pages (2550 x 3300
# JPEGs, quality 86) with `corvidane-cli create`, with img2pdf (which embeds
# JPEG data unchanged as we do) and by plainly copying the same bytes into one
# file, with and without `sync FILE` after it, and prints the wall time and
# peak memory of each, for each page count in $COUNTS. Our save ends with
# fsync before the rename, which neither img2pdf nor a plain cat does, so the
# copy followed by sync is the like-for-like reference.
#
#   bench/pdf_compare.sh [BUILD_DIR]     (default: build-bench in the repository,
#                                         configured and built by this script)
#
# 200 distinct pages are written once, by strip_pages, to
# $CORVIDANE_BENCH_PDF_PAGES (default /tmp/corvidane-bench/pdf-pages) and
# reused; larger counts link them over and over (page 201 is page 1 again), so
# every tool reads the same bytes from the page cache and writes the full
# amount. Every output goes into a folder beside the pages.
#
# The tools' runs are interleaved: each of $RUNS rounds (default 4) runs every
# tool once, each round starting with the next tool, so a burst of other work
# on the machine, or the disk still flushing the tool before, touches all of
# them alike; the median of each tool's runs is shown. The load average is printed
# first: on a shared machine the wall times are only fair near 0.
#
# Goals, each stated as met or missed at the end: create within 1.3 x
# `cat PAGES > out && sync out`, faster than img2pdf, a peak memory under
# 64 MiB, and peak memories of the smallest and largest count within 10 %.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/common.sh"
build=${1:-$repo/build-bench}
pages=${CORVIDANE_BENCH_PDF_PAGES:-/tmp/corvidane-bench/pdf-pages}
runs=${RUNS:-4}
counts=${COUNTS:-200 2000}
distinct=200

need_tools pdf_compare /usr/bin/time /usr/bin/python3 qpdf pdfimages cmake ninja
if ! /usr/bin/python3 -c 'import img2pdf' 2>/dev/null; then
  echo "pdf_compare: img2pdf is missing (python3-img2pdf); run scripts/setup" >&2
  exit 1
fi

bench_build "$build" strip_pages corvidane-cli

export QT_QPA_PLATFORM=offscreen
"$build/bench/strip_pages" "$pages" "$distinct" 2>/dev/null

out=$(mktemp -d "$(dirname "$pages")/pdf-compare.XXXXXX")
trap 'rm -rf "$out"' EXIT INT TERM

# run NAME TARGET COMMAND...: one run under /usr/bin/time -v, the output file
# removed before it; its report goes to $out/NAME.ROUND.time.
run() {
  name=$1 target=$2
  shift 2
  rm -f "$target"
  if ! /usr/bin/time -v -o "$out/$name.$round.time" "$@" >/dev/null 2>"$out/$name.err"; then
    cat "$out/$name.err" "$out/$name.$round.time" >&2
    exit 1
  fi
}

# tool_run NAME: one run of a tool over the count's pages.
tool_run() {
  case $1 in
    cat)
      # shellcheck disable=SC2086
      run cat "$out/cat.pdf" sh -c 'out=$1; shift; exec cat "$@" >"$out"' sh "$out/cat.pdf" $files
      ;;
    catsync)
      # shellcheck disable=SC2086
      run catsync "$out/catsync.pdf" \
        sh -c 'out=$1; shift; cat "$@" >"$out" && sync "$out"' sh "$out/catsync.pdf" $files
      ;;
    img2pdf)
      # shellcheck disable=SC2086
      run img2pdf "$out/img2pdf.pdf" /usr/bin/python3 -m img2pdf -o "$out/img2pdf.pdf" $files
      ;;
    corvidane)
      run corvidane "$out/corvidane.pdf" \
        "$build/corvidane-cli" --home "$home" create -o "$out/corvidane.pdf"
      ;;
  esac
}

line() {
  w=$(wall "$out/$1.time") r=$(rss "$out/$1.time")
  awk -v name="$2" -v w="$w" -v r="$r" -v t="$total" -v s="$(wc -c <"$3")" 'BEGIN {
    printf "%-28s %8.0f ms wall %8.1f MiB peak (%5.3f x the pages) %8.1f MiB file\n",
           name, w * 1000, r / 1048576, r / t, s / 1048576 }'
}

verdict() { # verdict TEXT VALUE GOAL-TEXT CONDITION(awk, on v)
  awk -v v="$2" -v text="$1" -v goal="$3" "BEGIN {
    printf \"%-30s %8.3f  goal %-8s %s\\n\", text, v, goal, (($4) ? \"met\" : \"MISSED\") }"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) (2 cores; figures are only fair near 0)"
peaks=""
for count in $counts; do
  home="$out/home$count"
  mkdir -p "$home/Temp"
  files=""
  n=1
  while [ "$n" -le "$count" ]; do
    source="$pages/Page$(((n - 1) % distinct + 1)).jpg"
    ln "$source" "$home/Temp/Page$n.jpg" 2>/dev/null || cp "$source" "$home/Temp/Page$n.jpg"
    files="$files $home/Temp/Page$n.jpg"
    n=$((n + 1))
  done
  # shellcheck disable=SC2086
  total=$(cat $files | wc -c)

  round=1
  while [ "$round" -le "$runs" ]; do
    # A flush of gigabytes slows the next one for seconds after (on a
    # virtual disk most of all), so the tools take turns at going first.
    sync
    set -- cat catsync img2pdf corvidane
    k=$(((round - 1) % 4))
    while [ "$k" -gt 0 ]; do
      first=$1
      shift
      set -- "$@" "$first"
      k=$((k - 1))
    done
    for tool in "$@"; do
      tool_run "$tool"
    done
    round=$((round + 1))
  done
  for name in cat catsync img2pdf corvidane; do
    median "$name"
  done

  # Our PDF must be sound and carry every page, or its figures mean nothing.
  # qpdf's full check takes minutes for a large file: it checks the smallest.
  if [ "$count" = "${counts%% *}" ]; then
    qpdf --check "$out/corvidane.pdf" >/dev/null
  fi
  images=$(pdfimages -list "$out/corvidane.pdf" | tail -n +3 | wc -l)
  if [ "$images" -ne "$count" ]; then
    echo "pdf_compare: the PDF holds $images images, not $count" >&2
    exit 1
  fi

  echo
  echo "$count page files, $(awk -v t="$total" 'BEGIN { printf "%.1f MiB", t / 1048576 }') in all;" \
    "median of $runs interleaved runs, each process measured by /usr/bin/time -v:"
  line corvidane "corvidane-cli create" "$out/corvidane.pdf"
  line img2pdf "img2pdf" "$out/img2pdf.pdf"
  line cat "cat > file" "$out/cat.pdf"
  line catsync "cat > file && sync file" "$out/catsync.pdf"
  ours=$(wall "$out/corvidane.time")
  peak=$(rss "$out/corvidane.time")
  peaks="$peaks $peak"
  verdict "create / (cat + sync) wall" "$(awk -v a="$ours" -v b="$(wall "$out/catsync.time")" \
    'BEGIN { print a / b }')" "<= 1.3" "v <= 1.3"
  verdict "create / img2pdf wall" "$(awk -v a="$ours" -v b="$(wall "$out/img2pdf.time")" \
    'BEGIN { print a / b }')" "< 1" "v < 1"
  verdict "create peak, MiB" "$(awk -v r="$peak" 'BEGIN { print r / 1048576 }')" "< 64" "v < 64"
  rm -f "$out"/*.pdf "$out"/*.time
done

set -- $peaks
if [ $# -ge 2 ]; then
  first=$1
  shift $(($# - 1))
  echo
  verdict "peak, largest / smallest count" "$(awk -v a="$1" -v b="$first" 'BEGIN { print a / b }')" \
    "<= 1.1" "v <= 1.1 && v >= 1 / 1.1"
fi
