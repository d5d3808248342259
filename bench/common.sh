# Shared steps of the comparison scripts; sourced, not run.

# need_tools SCRIPT TOOL...: stops with a message when a tool is missing.
need_tools() {
  script=$1
  shift
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "$script: $tool is missing; run scripts/setup" >&2
      exit 1
    fi
  done
}

# bench_build BUILD_DIR TARGET... [-- CMAKE_ARG...]: configures a release
# build in BUILD_DIR once and builds the targets.
bench_build() {
  dir=$1
  shift
  targets=""
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    targets="$targets $1"
    shift
  done
  [ $# -gt 0 ] && shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$repo" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  fi
  # shellcheck disable=SC2086
  cmake --build "$dir" --target $targets >/dev/null
}

# wall REPORT: the wall time in seconds of a /usr/bin/time -v report.
wall() {
  awk '/Elapsed \(wall clock\)/ { n = split($NF, p, ":"); w = 0
                                  for (i = 1; i <= n; i++) w = w * 60 + p[i]; print w }' "$1"
}

# rss REPORT: the peak resident memory in bytes of a /usr/bin/time -v report.
rss() {
  awk '/Maximum resident set/ { print $NF * 1024 }' "$1"
}

# median NAME: copies the report of the run with the median wall time among
# $out/NAME.*.time ($runs of them) to $out/NAME.time.
median() {
  for f in "$out/$1".*.time; do
    printf '%s %s\n' "$(wall "$f")" "$f"
  done | sort -n | sed -n "$(((runs + 1) / 2))p" | cut -d' ' -f2 | xargs -I{} cp {} "$out/$1.time"
}

# measure BEFORE COMMAND...: the median wall and CPU milliseconds of $runs
# runs of COMMAND, written to $work/times; BEFORE (a command, or : for none)
# runs untimed ahead of each.
measure() {
  before=$1
  shift
  : >"$work/times"
  i=0
  while [ "$i" -lt "$runs" ]; do
    $before
    /usr/bin/time -f '%e %U %S' -a -o "$work/times" "$@" 2>/dev/null >/dev/null
    i=$((i + 1))
  done
  awk '{ print $1 * 1000, ($2 + $3) * 1000 }' "$work/times" | sort -n | awk -v n="$runs" '
    { wall[NR] = $1; cpu[NR] = $2 }
    END { printf "%.0f %.0f\n", wall[int((n + 1) / 2)], cpu[int((n + 1) / 2)] }'
}

# medians TIMES: "wall cpu peak" (seconds, seconds, KB), each the median of
# its column over the lines "wall user system peak" of /usr/bin/time -f
# "%e %U %S %M" in the file TIMES.
medians() {
  awk '{ w[NR] = $1; c[NR] = $2 + $3; m[NR] = $4 }
       function median(a, n,   i, j, t) {
         for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
         return a[int((n + 1) / 2)]
       }
       END { printf "%.3f %.3f %d\n", median(w, NR), median(c, NR), median(m, NR) }' "$1"
}
