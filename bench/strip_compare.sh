#!/bin/sh
# Thumbnail strip benchmark, run by hand: refreshes a strip over 300 scanned
# pages (2550 x 3300 JPEGs, quality 86) and makes the same 184 x 166
# thumbnails with vipsthumbnail, then prints wall time, CPU per page and peak
# memory of both. The strip decodes on two threads, so the like-for-like
# figure is vipsthumbnail in two processes; one process is shown beside it.
# Then the strip over 2000 pages (the 300 linked over and over): how soon it
# is usable, the longest frame while scrolling end to end and the memory
# after. The longest freeze of one run is noise, so each is the median of
# $RUNS runs (default 5), with every run's figure beside it.
#
#   bench/strip_compare.sh [BUILD_DIR]     (default: build-bench in the repository,
#                                           configured and built by the script)
#
# The pages are written once to $CORVIDANE_BENCH_PAGES (default
# /tmp/corvidane-bench/pages) and reused. Other work on the machine makes the
# wall times meaningless, so the load average is printed first.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/common.sh"
build=${1:-$repo/build-bench}
pages=${CORVIDANE_BENCH_PAGES:-/tmp/corvidane-bench/pages}
count=300
runs=${RUNS:-5}

need_tools strip_compare vipsthumbnail /usr/bin/time cmake ninja

bench_build "$build" strip_pages strip_bench

export QT_QPA_PLATFORM=offscreen
"$build/bench/strip_pages" "$pages" "$count" 2>/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT INT TERM
# Everything reads the pages from the page cache, none from the disk.
cat "$pages"/Page*.jpg >/dev/null

# Prints one line from a `/usr/bin/time -v` report: wall time, CPU in all and
# per page, cores busy and the peak resident size.
report() {
  awk -v name="$1" -v pages="$count" '
    /User time \(seconds\)/   { user = $NF }
    /System time \(seconds\)/ { sys = $NF }
    /Elapsed \(wall clock\)/  { n = split($NF, p, ":"); wall = 0
                                for (i = 1; i <= n; i++) wall = wall * 60 + p[i] }
    /Maximum resident set/    { rss = $NF / 1024 }
    END { cpu = (user + sys) * 1000
          printf "%-34s %8.0f ms wall %8.0f ms CPU %6.2f ms/page %5.2f cores %7.1f MiB peak\n",
                 name, wall * 1000, cpu, cpu / pages, cpu / (wall * 1000), rss }' "$2"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) (2 cores; figures are only fair near 0)"
echo
if ! /usr/bin/time -v -o "$out/strip.time" "$build/bench/strip_bench" --no-scroll "$pages" \
  2>"$out/strip.err"; then
  cat "$out/strip.err" >&2
  exit 1
fi
echo
"$build/bench/strip_bench" --one-thread "$pages" 2>/dev/null | tail -n +2

mkdir "$out/two"
# The same work split over two vipsthumbnail processes, one per core: the
# strip's two decoding threads do the same.
printf '%s\n' "$pages"/Page*.jpg | /usr/bin/time -v -o "$out/vips2.time" \
  xargs -P 2 -n $((count / 2)) vipsthumbnail -s 184x166 -o "$out/two/%s.jpg"
/usr/bin/time -v -o "$out/vips.time" \
  vipsthumbnail "$pages"/Page*.jpg -s 184x166 -o "$out/%s.jpg"

echo
echo "whole processes, measured alike by /usr/bin/time -v (strip_bench's include"
echo "starting Qt and the cached refresh; vipsthumbnail's writing its files):"
report "strip_bench (two threads)" "$out/strip.time"
report "vipsthumbnail, two processes" "$out/vips2.time"
report "vipsthumbnail, one process" "$out/vips.time"
for folder in "$out" "$out/two"; do
  set -- "$folder"/*.jpg
  if [ "$#" -ne "$count" ]; then
    echo "strip_compare: vipsthumbnail made $# thumbnails in $folder, not $count" >&2
    exit 1
  fi
done

# 2000 pages: the 300 files linked again and again under the next names.
many=$pages-2000
if [ ! -f "$many/Page2000.jpg" ]; then
  mkdir -p "$many"
  i=1
  while [ "$i" -le 2000 ]; do
    ln -f "$pages/Page$(( (i - 1) % count + 1 )).jpg" "$many/Page$i.jpg"
    i=$((i + 1))
  done
fi

# median FIELD FILE...: the median of a "summary" field over runs, then each run's.
median() {
  field=$1
  shift
  grep -h '^summary ' "$@" | tr ' ' '\n' | sed -n "s/^$field=//p" | sort -n |
    awk '{ v[NR] = $1 } END { m = v[int((NR + 1) / 2)]; all = ""
           for (i = 1; i <= NR; i++) all = all " " v[i]
           printf "%8.1f (runs, sorted:%s)", m, all }'
}

echo
for folder in "$pages" "$many"; do
  n=$(ls "$folder" | grep -c '\.jpg$')
  r=1
  while [ "$r" -le "$runs" ]; do
    "$build/bench/strip_bench" "$folder" >"$out/run.$n.$r" 2>/dev/null
    r=$((r + 1))
  done
  echo "strip over $n pages, median of $runs runs:"
  echo "  count and selection known   $(median known_ms "$out"/run.$n.*) ms"
  echo "  first thumbnail on screen   $(median first_ms "$out"/run.$n.*) ms  (goal under 100)"
  echo "  longest freeze, refresh     $(median refresh_stall_ms "$out"/run.$n.*) ms"
  echo "  longest frame, scrolling    $(median scroll_frame_ms "$out"/run.$n.*) ms  (goal at most 50)"
  echo "  resident after scrolling    $(median rss_after_scroll_mib "$out"/run.$n.*) MiB  (goal under 250)"
done
