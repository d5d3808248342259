#!/bin/sh
# PDF size benchmark, run by hand, on 20 scanned text letters (2550 x 3300 colour
# JPEGs at 300 dpi, quality 86, tinted paper, noise and blur, dense 11 pt
# text, a letterhead and a signature in black ink) that bench/letter_pages.py draws, with
# the words it drew as the truth:
#   sizes    corvidane-cli create --original, --compact and --smallest, each
#            beside what --estimate said before
#   OCR      the Original and the Compact PDF rendered at 300 dpi in grey,
#            tesseract on each page, the share of the drawn words found
#            (a multiset match); Compact's recall as a share of Original's
#   peer     ocrmypdf --optimize 3 of the same pages (put in a PDF unchanged
#            by img2pdf), its text recognition held off by a zero timeout
#   time     create --compact and the peer in turn, RUNS rounds (default 3),
#            the median wall and CPU of each
#   memory   create --compact of BIG pages (default 2000: the 20 linked over
#            and over), peak memory and wall time
#   mixed    a letter, a form with a small red stamp, a colour photo, a
#            grey photo (scanned in colour) and a letter with a navy
#            letterhead and a blue signature: the kind of each page's picture
#            in the Compact PDF (pdfimages -list)
# It ends with one table: each figure, its goal, met or MISSED. The machine's
# other load changes the times: the load average is printed first.
#
#   bench/pdf_size_compare.sh [BUILD_DIR]   (default: build-bench in the
#                                            repository, configured and built
#                                            by this script)
#
# The pages are drawn once (a few minutes) into $CORVIDANE_BENCH_LETTERS
# (default /tmp/corvidane-bench/letter-pages) and reused; every output goes
# into a temporary folder beside them.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/common.sh"
build=${1:-$repo/build-bench}
pages=${CORVIDANE_BENCH_LETTERS:-/tmp/corvidane-bench/letter-pages}
runs=${RUNS:-3}
big=${BIG:-2000}
letters=20

need_tools pdf_size_compare /usr/bin/time /usr/bin/python3 convert pdftoppm pdfimages pdftotext \
  tesseract qpdf cmake ninja
if ! command -v ocrmypdf >/dev/null 2>&1; then
  echo "pdf_size_compare: ocrmypdf is missing (apt-get install ocrmypdf; for this bench only)" >&2
  exit 1
fi
if ! /usr/bin/python3 -c 'import img2pdf' 2>/dev/null; then
  echo "pdf_size_compare: img2pdf is missing (python3-img2pdf); run scripts/setup" >&2
  exit 1
fi

bench_build "$build" corvidane-cli
cli="$build/corvidane-cli"
export QT_QPA_PLATFORM=offscreen

if [ ! -f "$pages/complete" ]; then
  rm -rf "$pages"
  mkdir -p "$pages"
  echo "drawing the pages into $pages (once)"
  /usr/bin/python3 "$repo/bench/letter_pages.py" letters "$pages/letters" "$letters"
  /usr/bin/python3 "$repo/bench/letter_pages.py" mixed "$pages/mixed"
  touch "$pages/complete"
fi

work=$(mktemp -d "$(dirname "$pages")/pdf-size-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
table="$work/table"
: >"$table"

# row FIGURE VALUE [GOAL VERDICT]: a line of the closing table.
row() {
  printf '%-44s %-30s %-14s %s\n' "$1" "$2" "${3:--}" "${4:-}" >>"$table"
}

# judge FIGURE VALUE-TEXT NUMBER GOAL-TEXT CONDITION(awk, on v)
judge() {
  row "$1" "$2" "$4" "$(awk -v v="$3" "BEGIN { print (($5) ? \"met\" : \"MISSED\") }")"
}

# project HOME FOLDER [COUNT]: a project whose pages are links to FOLDER's
# pages, COUNT of them (FOLDER's over and over; default: each once).
project() {
  mkdir -p "$1/Temp"
  have=$(find "$2" -maxdepth 1 -name 'Page*.jpg' | wc -l)
  want=${3:-$have}
  n=1
  while [ "$n" -le "$want" ]; do
    source="$2/Page$(((n - 1) % have + 1)).jpg"
    ln "$source" "$1/Temp/Page$n.jpg" 2>/dev/null || cp "$source" "$1/Temp/Page$n.jpg"
    n=$((n + 1))
  done
}

mb() { awk -v b="$1" 'BEGIN { printf "%.2f MB", b / 1e6 }'; }

# estimate_bytes TEXT: the bytes of "About 812 KB" or "About 12.3 MB".
estimate_bytes() {
  echo "$1" | awk '{ print $2 * ($3 == "MB" ? 1e6 : 1e3) }'
}

# kinds PDF: each page's pictures as "ccitt", "jpeg gray" or "jpeg rgb", one
# page a line, as pdfimages lists them.
kinds() {
  pdfimages -list "$1" | tail -n +3 | awk '{
    kind = ($9 == "ccitt") ? "ccitt" : $9 " " $6
    k[$1] = (k[$1] == "") ? kind : k[$1] "+" kind
    if ($1 > last) last = $1 }
    END { for (p = 1; p <= last; p++) print p, k[p] }'
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) (2 cores; times are only fair near 0)"

home="$work/home"
project "$home" "$pages/letters"
page_bytes=$(cat "$home"/Temp/Page*.jpg | wc -c)
row "$letters letter pages (JPEG files)" "$(mb "$page_bytes")"

# Sizes, each beside its estimate.
for size in original compact smallest; do
  said=$("$cli" --home "$home" create --estimate "--$size")
  "$cli" --home "$home" create -o "$work/$size.pdf" "--$size" >/dev/null
  qpdf --check "$work/$size.pdf" >/dev/null
  bytes=$(stat -c %s "$work/$size.pdf")
  row "create --$size: size (--estimate)" "$(mb "$bytes") ($said)"
  row "  --estimate off by" "$(awk -v e="$(estimate_bytes "$said")" -v b="$bytes" \
    'BEGIN { printf "%+.1f %%", (e - b) * 100 / b }')"
done
compact_bytes=$(stat -c %s "$work/compact.pdf")
original_bytes=$(stat -c %s "$work/original.pdf")
ratio=$(awk -v c="$compact_bytes" -v o="$original_bytes" 'BEGIN { printf "%.3f", c / o }')
judge "Compact / Original size" "$ratio" "$ratio" "<= 0.10" "v <= 0.10"
ccitt=$(kinds "$work/compact.pdf" | grep -c ' ccitt$' || true)
judge "Compact: letters made Group 4" "$ccitt of $letters" "$ccitt" "all" "v == $letters"

# The peer, its text recognition held off: --skip-text alone still reads
# every page without text, and a zero timeout ends each reading at once.
# shellcheck disable=SC2046 # the page files, in page order
/usr/bin/python3 -m img2pdf $(seq -f "$home/Temp/Page%g.jpg" "$letters") -o "$work/peer-in.pdf"
# peer [PREFIX...]: the peer's command, after PREFIX (such as: timed peer).
peer() {
  "$@" ocrmypdf --quiet --optimize 3 --output-type pdf --skip-text --tesseract-timeout 0 \
    "$work/peer-in.pdf" "$work/peer.pdf"
}
peer 2>"$work/peer.err" || {
  cat "$work/peer.err" >&2
  exit 1
}
peer_bytes=$(stat -c %s "$work/peer.pdf")
peer_words=$(pdftotext "$work/peer.pdf" - | wc -w)
row "ocrmypdf --optimize 3: size" "$(mb "$peer_bytes") ($peer_words words of text)"
judge "Compact / ocrmypdf size" "$(awk -v a="$compact_bytes" -v b="$peer_bytes" \
  'BEGIN { printf "%.3f", a / b }')" "$(awk -v a="$compact_bytes" -v b="$peer_bytes" \
  'BEGIN { print a / b }')" "<= 0.5" "v <= 0.5"

# OCR recall of the Original and the Compact PDF against the drawn words.
recall() {
  mkdir -p "$work/ocr-$1"
  # Grey PGM rather than PNG: the same pixels, without minutes of deflating.
  pdftoppm -r 300 -gray "$work/$1.pdf" "$work/ocr-$1/page"
  # Two pages at once, one thread each: the machine has two cores.
  find "$work/ocr-$1" -name 'page-*.pgm' | sort | OMP_THREAD_LIMIT=1 xargs -P 2 -I{} \
    sh -c 'tesseract "$1" - >"${1%.pgm}.txt" 2>/dev/null && rm "$1"' sh {}
  /usr/bin/python3 - "$pages/letters/truth" "$work/ocr-$1" <<'PY'
import collections, glob, os, re, sys
def words(path):
    with open(path) as f:
        return collections.Counter(w for w in (re.sub(r"^\W+|\W+$", "", t).lower()
                                               for t in f.read().split()) if w)
truth_dir, read_dir = sys.argv[1:]
read = sorted(glob.glob(os.path.join(read_dir, "page-*.txt")))
found = total = 0
for n, path in enumerate(read, 1):
    truth = words(os.path.join(truth_dir, f"Page{n}.txt"))
    found += sum((truth & words(path)).values())
    total += sum(truth.values())
print(found, total)
PY
}
set -- $(recall original)
original_found=$1 truth_words=$2
set -- $(recall compact)
compact_found=$1
row "OCR recall, Original" "$(awk -v f="$original_found" -v t="$truth_words" \
  'BEGIN { printf "%.2f %% (%d of %d)", f * 100 / t, f, t }')"
row "OCR recall, Compact" "$(awk -v f="$compact_found" -v t="$truth_words" \
  'BEGIN { printf "%.2f %% (%d of %d)", f * 100 / t, f, t }')"
share=$(awk -v c="$compact_found" -v o="$original_found" 'BEGIN { print c * 100 / o }')
judge "OCR recall, Compact / Original" "$(printf '%.2f %%' "$share")" "$share" ">= 98 %" "v >= 98"

# Times: the two in turn, each round starting with the other.
: >"$work/ours.times"
: >"$work/peer.times"
timed() { # timed NAME COMMAND...: one run, "wall user system" added to NAME.times
  name=$1
  shift
  /usr/bin/time -f '%e %U %S' -a -o "$work/$name.times" "$@" >/dev/null 2>&1 || {
    echo "pdf_size_compare: $* failed" >&2
    exit 1
  }
}
timed_ours() { timed ours "$cli" --home "$home" create -o "$work/timed.pdf" --compact; }
round=1
while [ "$round" -le "$runs" ]; do
  if [ $((round % 2)) -eq 1 ]; then
    timed_ours
    peer timed peer
  else
    peer timed peer
    timed_ours
  fi
  round=$((round + 1))
done
# median_of NAME: the median wall and CPU seconds of NAME's runs.
median_of() {
  awk '{ print $1, $2 + $3 }' "$work/$1.times" | sort -n |
    awk -v n="$runs" '{ w[NR] = $1; c[NR] = $2 } END { print w[int((n + 1) / 2)], c[int((n + 1) / 2)] }'
}
set -- $(median_of ours)
ours_wall=$1 ours_cpu=$2
set -- $(median_of peer)
peer_wall=$1 peer_cpu=$2
row "ocrmypdf: $letters pages, wall / CPU" "$peer_wall s / $peer_cpu s"
judge "create --compact: $letters pages, wall" "$ours_wall s (CPU $ours_cpu s)" "$ours_wall" "<= 5 s" \
  "v <= 5"
per_page=$(awk -v c="$ours_cpu" -v n="$letters" 'BEGIN { print c / n }')
judge "create --compact: CPU a page" "$(printf '%.3f s' "$per_page")" "$per_page" "<= 0.4 s" "v <= 0.4"
judge "create --compact / ocrmypdf, wall" "$(awk -v a="$ours_wall" -v b="$peer_wall" \
  'BEGIN { printf "%.3f", a / b }')" "$(awk -v a="$ours_wall" -v b="$peer_wall" \
  'BEGIN { print a / b }')" "< 1" "v < 1"
rm -rf "$work"/*.pdf "$work"/ocr-*

# Memory of a large project.
bighome="$work/big"
project "$bighome" "$pages/letters" "$big"
/usr/bin/time -v -o "$work/big.time" "$cli" --home "$bighome" create -o "$work/big.pdf" \
  --compact >/dev/null
images=$(pdfimages -list "$work/big.pdf" | tail -n +3 | wc -l)
peak=$(rss "$work/big.time")
judge "create --compact: $big pages, peak memory" "$(mb "$peak") ($images pictures)" \
  "$(awk -v p="$peak" -v i="$images" -v n="$big" 'BEGIN { print (i == n) ? p / 1e6 : 1e9 }')" \
  "< 200 MB" "v < 200"
row "create --compact: $big pages, wall / size" "$(wall "$work/big.time") s / $(mb "$(stat -c %s "$work/big.pdf")")"
rm -rf "$bighome" "$work/big.pdf"

# The mixed pages: the photo and the stamped form keep their colour.
mixhome="$work/mixed"
project "$mixhome" "$pages/mixed"
"$cli" --home "$mixhome" create -o "$work/mixed.pdf" --compact >/dev/null
kinds "$work/mixed.pdf" >"$work/mixed.kinds"
n=1
for page in "letter:ccitt" "form with a red stamp:jpeg rgb" "colour photo:jpeg rgb" \
  "grey photo:jpeg gray" "letter with navy letterhead and blue signature:jpeg rgb"; do
  want=${page#*:}
  got=$(awk -v n="$n" '$1 == n { $1 = ""; sub(/^ /, ""); print }' "$work/mixed.kinds")
  row "mixed page $n (${page%%:*})" "$got" "$want" "$([ "$got" = "$want" ] && echo met || echo MISSED)"
  n=$((n + 1))
done

echo
printf '%-44s %-30s %-14s %s\n' "figure" "value" "goal" "verdict"
cat "$table"
