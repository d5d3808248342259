#!/bin/sh
# Scan benchmark, run by hand: ten feeder pages in colour of the pixels of a
# US letter page at 300 dpi (2550 x 3300, 25 MB) from SANE's test device. Its
# scan area ends at 200 x 200 mm, so the bench scans that area at 368 dpi:
# 2898 x 2898 pixels, the same 8.4 million. Two ways:
#   corvidane  corvidane-cli scan (the driver runs in corvidane-sane-worker)
#   pipeline   scanimage --batch to PNM files, then cjpeg -quality 86 on each
# CPU is user + system time with the children included (the driver process,
# cjpeg); peak memory is the largest resident set of any process of the run.
# Each way runs RUNS times (default 3); the medians are printed with the
# ratios the goals are about: CPU at most 1.3 times the pipeline's, peak
# memory at most 1.5 pages of pixels.
#
#   bench/scan_compare.sh [BUILD_DIR]     (default: build-bench in the repository)
# BUILD_DIR may be a build folder made elsewhere (it is built only when it
# has no corvidane-cli yet).
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/common.sh"
build=${1:-$repo/build-bench}
runs=${RUNS:-3}

need_tools scan_compare scanimage cjpeg /usr/bin/time cmake ninja
if [ ! -x "$build/corvidane-cli" ]; then
  bench_build "$build" corvidane-cli -- -DCORVIDANE_TESTS=OFF
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/home" "$work/pnm"
# SANE sees only its test device, with the device's own defaults.
mkdir "$work/sane"
echo test >"$work/sane/dll.conf"
echo "number_of_devices 1" >"$work/sane/test.conf"
export SANE_CONFIG_DIR="$work/sane"
export XDG_CONFIG_HOME="$work/config"

dpi=368 side=200
# A page of pixels: US letter at 300 dpi, 24 bits a pixel.
pixels=$((2550 * 3300 * 3))



clean() {
  find "$work/home" "$work/pnm" -type f -delete
}

# Prints the median wall seconds, CPU seconds and peak KB of `runs` runs of
# a script (its children included).
measure_run() {
  : >"$work/times"
  i=0
  while [ "$i" -lt "$runs" ]; do
    clean
    /usr/bin/time -a -o "$work/times" -f "%e %U %S %M" sh "$1" >/dev/null
    i=$((i + 1))
  done
  medians "$work/times"
}

# The two ways as scripts of their own, so /usr/bin/time sees every child.
cat >"$work/corvidane.sh" <<END
exec "$build/corvidane-cli" --home "$work/home" scan --device test:0 --source feeder \
  --resolution $dpi --mode color --paper full --quality 86 2>/dev/null
END
cat >"$work/pipeline.sh" <<END
scanimage -d test:0 --source "Automatic Document Feeder" --mode Color --depth 8 \
  --resolution $dpi -l 0 -t 0 -x $side -y $side --format=pnm \
  --batch="$work/pnm/page%d.pnm" 2>/dev/null
for f in "$work/pnm"/page*.pnm; do
  cjpeg -quality 86 -outfile "\${f%.pnm}.jpg" "\$f"
done
END
echo "exec \"$build/corvidane-cli\" --home \"$work/home\" pages" >"$work/idle.sh"

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) (figures are only fair near 0)"
set -- $(measure_run "$work/corvidane.sh")
c_wall=$1 c_cpu=$2 c_peak=$3
pages=$(find "$work/home" -name '*.jpg' | wc -l)
set -- $(measure_run "$work/pipeline.sh")
p_wall=$1 p_cpu=$2 p_peak=$3
p_pages=$(find "$work/pnm" -name '*.jpg' | wc -l)
# The program's own footprint without a page: a command that scans nothing.
set -- $(measure_run "$work/idle.sh")
idle_peak=$3

echo
printf '%-32s %2s pages %6.2f s wall %6.2f s CPU %7d KB peak (median of %s)\n' \
  "corvidane-cli scan" "$pages" "$c_wall" "$c_cpu" "$c_peak" "$runs" \
  "scanimage --batch + cjpeg -q 86" "$p_pages" "$p_wall" "$p_cpu" "$p_peak" "$runs"
printf '%-32s %35s %7d KB peak\n' "corvidane-cli pages (no scan)" "" "$idle_peak"
awk -v c="$c_cpu" -v p="$p_cpu" -v m="$c_peak" -v i="$idle_peak" -v px="$pixels" 'BEGIN {
  printf "CPU corvidane / pipeline = %.2f (goal: at most 1.3)\n", c / p
  printf "peak memory = %.2f pages of pixels, %.2f above the idle footprint (goal: at most 1.5)\n",
         m * 1024 / px, (m - i) * 1024 / px }'
