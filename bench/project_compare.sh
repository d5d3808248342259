#!/bin/sh
# Project file benchmark, run by hand: `corvidane-cli save-project` and
# `open-project` of 200 and 2000 scanned pages (2550 x 3300 JPEGs, quality
# 86, ~1.1 MB each) against a plain copy of the same bytes into one file
# followed by `sync FILE` (our save ends with fdatasync before its rename),
# with the wall time and peak memory of each whole process.
#
#   bench/project_compare.sh [BUILD_DIR]  (default: build-bench in the repository,
#                                          configured and built by this script)
#
# strip_pages writes 200 distinct pages once to $CORVIDANE_BENCH_PROJECT_PAGES
# (default /tmp/corvidane-bench/project-pages); larger projects repeat them
# (page n is a hard link to page (n - 1) % 200 + 1), which is the same work
# for a copy. Every command reads the pages from the page cache and writes
# into one folder of /tmp. Each runs $RUNS times (default 3), interleaved
# with the others and at each place of a round in turn; the run with the
# median wall time is shown. Other work on the machine makes wall times
# noisy, so the load average is printed first.
#
# Goals: save and open at most 1.3 x the copy, peak memory under 64 MiB, and
# the same peak (within 10 %) for 200 and 2000 pages.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/common.sh"
build=${1:-$repo/build-bench}
pages=${CORVIDANE_BENCH_PROJECT_PAGES:-/tmp/corvidane-bench/project-pages}
runs=${RUNS:-3}
counts=${COUNTS:-200 2000}

need_tools project_compare /usr/bin/time cmake ninja
bench_build "$build" strip_pages corvidane-cli

export QT_QPA_PLATFORM=offscreen
"$build/bench/strip_pages" "$pages" 200 2>/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT INT TERM

# run NAME RUN COMMAND...: one timed run, its report kept as $out/NAME.RUN.time.
run() {
  name=$1 i=$2
  shift 2
  if ! /usr/bin/time -v -o "$out/$name.$i.time" "$@" >/dev/null 2>"$out/$name.err"; then
    cat "$out/$name.err" "$out/$name.$i.time" >&2
    exit 1
  fi
}
# step_run STEP RUN: one timed run of catsync, save or open.
step_run() {
  case $1 in
    catsync)
      # shellcheck disable=SC2086
      run catsync "$2" sh -c 'out=$1; shift; cat "$@" >"$out" && sync "$out"' sh "$out/cat.out" \
        $files
      ;;
    save) run save "$2" "$build/corvidane-cli" --home "$out/home" save-project "$out/new.jct" ;;
    open)
      mkdir -p "$out/open"
      run open "$2" "$build/corvidane-cli" --home "$out/open" open-project "$out/saved.jct"
      ;;
  esac
}
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) (2 cores; figures are only fair near 0)"
for count in $counts; do
  rm -rf "${out:?}/home" "${out:?}/open" "$out"/*.time "$out"/*.jct "$out/cat.out"
  mkdir -p "$out/home/Temp"
  files=""
  n=1
  while [ "$n" -le "$count" ]; do
    ln "$pages/Page$(((n - 1) % 200 + 1)).jpg" "$out/home/Temp/Page$n.jpg"
    files="$files $out/home/Temp/Page$n.jpg"
    n=$((n + 1))
  done
  # shellcheck disable=SC2086
  total=$(cat $files | wc -c)

  # Flushing gigabytes slows the disk for the next one to flush for seconds
  # after (a virtual disk most of all), so the three take turns at each
  # place in a round; a save made first gives the first open its file.
  "$build/corvidane-cli" --home "$out/home" save-project "$out/saved.jct" >/dev/null
  i=1
  while [ "$i" -le "$runs" ]; do
    rm -f "$out/cat.out"
    rm -rf "$out/open"
    sync
    case $((i % 3)) in
      1) order="catsync save open" ;;
      2) order="save open catsync" ;;
      *) order="open catsync save" ;;
    esac
    for step in $order; do
      step_run "$step" "$i"
    done
    # Each writes a new file, as the copy does: the old one goes untimed.
    mv -f "$out/new.jct" "$out/saved.jct"
    i=$((i + 1))
  done
  # The project file must hold the pages and open as them, or its figures mean nothing.
  expected=$((9 + 8 * count + total))
  if [ "$(wc -c <"$out/saved.jct")" -ne "$expected" ] ||
    ! cmp -s "$out/open/Temp/Page$count.jpg" "$out/home/Temp/Page$count.jpg"; then
    echo "project_compare: the project file or the opened pages are wrong" >&2
    exit 1
  fi
  median catsync
  median save
  median open

  echo
  echo "$count pages, $(awk -v t="$total" 'BEGIN { printf "%.1f MiB", t / 1048576 }') in all;" \
    "median of $runs runs:"
  for name in catsync save open; do
    awk -v name="$name" -v w="$(wall "$out/$name.time")" -v r="$(rss "$out/$name.time")" 'BEGIN {
      printf "%-10s %8.0f ms wall %8.1f MiB peak\n", name, w * 1000, r / 1048576 }'
  done
  awk -v c="$(wall "$out/catsync.time")" -v s="$(wall "$out/save.time")" \
    -v o="$(wall "$out/open.time")" -v sr="$(rss "$out/save.time")" \
    -v orr="$(rss "$out/open.time")" 'BEGIN {
    printf "save / cat+sync: %.2f (goal <= 1.3: %s)\n", s / c, s <= 1.3 * c ? "met" : "missed"
    printf "open / cat+sync: %.2f (goal <= 1.3: %s)\n", o / c, o <= 1.3 * c ? "met" : "missed"
    printf "save peak %.1f MiB, open peak %.1f MiB (goal < 64 MiB: %s)\n", sr / 1048576,
           orr / 1048576, sr < 64 * 1048576 && orr < 64 * 1048576 ? "met" : "missed" }'
  echo "$count $(rss "$out/save.time") $(rss "$out/open.time")" >>"$out/peaks"
done

if [ "$(wc -l <"$out/peaks")" -ge 2 ]; then
  awk 'NR == 1 { first = $1; s = $2; o = $3 } END {
    ds = ($2 - s) / s; dop = ($3 - o) / o
    ok = ds < 0.1 && ds > -0.1 && dop < 0.1 && dop > -0.1
    printf "\npeak growth from %d to %d pages: save %+.1f %%, open %+.1f %% (goal within 10 %%: %s)\n",
           first, $1, ds * 100, dop * 100, ok ? "met" : "missed" }' "$out/peaks"
fi
