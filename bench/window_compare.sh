#!/bin/sh
# Window benchmark, run by hand: the main window with $COUNTS pages (default
# 200 and 2000), each count in a fresh process: strip start and scroll, then
# Create, Save Project and Open Project with the longest frame of each (see
# bench/window_bench.cpp). The goal for every phase is no frame longer than
# 50 ms; the verdicts are stated at the end of each count.
#
#   bench/window_compare.sh [BUILD_DIR]  (default: build-bench in the repository,
#                                         configured and built by this script)
#
# 200 distinct pages (2550 x 3300, quality 86) are written once by
# strip_pages to $CORVIDANE_BENCH_PDF_PAGES (default
# /tmp/corvidane-bench/pdf-pages, shared with pdf_compare.sh); larger counts
# link them over and over. The load average is printed by the bench: on a
# shared machine the figures are only fair near 0.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/common.sh"
build=${1:-$repo/build-bench}
pages=${CORVIDANE_BENCH_PDF_PAGES:-/tmp/corvidane-bench/pdf-pages}
counts=${COUNTS:-200 2000}

need_tools window_compare cmake ninja
bench_build "$build" strip_pages window_bench

export QT_QPA_PLATFORM=offscreen
"$build/bench/strip_pages" "$pages" 200 2>/dev/null

report=$(mktemp)
trap 'rm -f "$report"' EXIT INT TERM
for count in $counts; do
  echo
  # Through a file: a tee to /dev/stderr would open (and truncate) a log
  # file that stderr is redirected to.
  "$build/bench/window_bench" "$count" "$pages" >"$report"
  cat "$report"
  summary=$(grep '^summary ' "$report")
  echo "$summary" | tr ' ' '\n' | awk -F= '
    /_frame_ms=/ { printf "%-22s %8.2f ms  goal <= 50  %s\n", $1, $2, ($2 <= 50 ? "met" : "MISSED") }
    /^first_ms=/ { printf "%-22s %8.2f ms  goal < 100  %s\n", $1, $2, ($2 < 100 ? "met" : "MISSED") }
    /^rss_after_scroll_mib=/ { printf "%-22s %8.1f MiB goal < 250  %s\n", $1, $2, ($2 < 250 ? "met" : "MISSED") }'
done 2>&1
