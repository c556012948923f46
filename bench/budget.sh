#!/usr/bin/env bash
# Measures what the memory budget and the cheap-entry hand-out give:
#
#   bench/budget.sh [--big N] [--width W] [--height H] [--memory SIZE]
#                   [--jobs J] [--cheap N] [--runs R]
#
# Builds a Release tree in build-bench/ and makes two deterministic
# datasets there with bench/make_bench_data:
#   big    N (default 24) progressive JPEGs of W x H (default 8000x6000,
#          48 MP), each annotated: quillbox -j 1, then --memory SIZE
#          (default 1500M) -j J (default: the CPUs available), each once
#          under /usr/bin/time -v for its peak RSS and wall time; stdout
#          and every file of label/ must be the same for both
#   cheap  N (default 200000) entries that need no picture, half without
#          annotation and half with one of a label not chosen, run with
#          LABELS "dog" and EXPORT_EMPTY "" so every entry only prints a
#          line: quillbox -j 1 and with its default -j, side by side, the
#          median of R (default 5) runs after a warm-up round
# and prints each time against -j 1's.
set -euo pipefail
cd "$(dirname "$0")/.."

big=24 width=8000 height=6000 memory=1500M jobs=$(nproc) cheap=200000 runs=5
while (($#)); do
  case "$1" in
    --big) big=$2; shift 2 ;;
    --width) width=$2; shift 2 ;;
    --height) height=$2; shift 2 ;;
    --memory) memory=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --cheap) cheap=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: bench/budget.sh [--big N] [--width W] [--height H]" \
            "[--memory SIZE] [--jobs J] [--cheap N] [--runs R]" >&2; exit 2 ;;
  esac
done

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DQUILLBOX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target quillbox make_bench_data \
  >/dev/null

make_data() {  # DIR ARGS...
  local dir=$1
  shift
  if [ ! -e "$dir/.complete" ]; then
    rm -rf "$dir"
    "$build/make_bench_data" "$1" "$dir" "${@:2}"
    touch "$dir/.complete"
  fi
}

echo "quillbox budget benchmark: $(nproc) CPUs available"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# Peak RSS and wall time of one run, from /usr/bin/time -v.
timed() {  # OUT_PREFIX COMMAND...
  local prefix=$1
  shift
  /usr/bin/time -v "$@" >"$prefix.out" 2>"$prefix.time"
  awk -F': ' '/Maximum resident set size/ {rss = $2}
              /Elapsed \(wall clock\)/ {
                n = split($2, t, ":"); s = 0
                for (k = 1; k <= n; k++) s = s * 60 + t[k]
                wall = s
              }
              END {printf "%.2f %d\n", wall, rss}' "$prefix.time"
}

bigdir="$build/budget-big-$big-${width}x$height"
make_data "$bigdir" big "$big" "$width" "$height"
work=$(mktemp -d)
rm -rf "$bigdir/label"
read -r wall1 rss1 < <(timed "$work/j1" "$build/quillbox" -j 1 "$bigdir")
mv "$bigdir/label" "$work/label-j1"
read -r walln rssn < <(timed "$work/jn" "$build/quillbox" --memory "$memory" \
  -j "$jobs" "$bigdir")
same=identical
cmp -s "$work/j1.out" "$work/jn.out" || same=DIFFERENT
diff -r -q "$work/label-j1" "$bigdir/label" >/dev/null || same=DIFFERENT
rm -rf "$bigdir/label"
printf '%-44s %8s %10s %8s\n' "big: $big progressive ${width}x$height" \
  wall-s peak-MiB /j1
awk -v w="$wall1" -v r="$rss1" \
  'BEGIN {printf "%-44s %8.2f %10.0f %8.2f\n", "quillbox -j 1", w, r / 1024, 1}'
awk -v w="$walln" -v r="$rssn" -v w1="$wall1" -v m="$memory" -v j="$jobs" \
  'BEGIN {printf "%-44s %8.2f %10.0f %8.2f\n",
          "quillbox --memory " m " -j " j, w, r / 1024, w / w1}'
echo "output of the two: $same"

cheapdir="$build/budget-cheap-$cheap"
make_data "$cheapdir" cheap "$cheap"
. bench/stats.sh  # the scripts run from the root of the tree
one=() many=()
TIMEFORMAT='%R'
for ((r = 0; r <= runs; r++)); do
  t1=$({ time "$build/quillbox" -j 1 "$cheapdir" dog 1 '' >/dev/null; } 2>&1)
  tn=$({ time "$build/quillbox" "$cheapdir" dog 1 '' >/dev/null; } 2>&1)
  ((r == 0)) && continue
  one+=("$t1") many+=("$tn")
done
m1=$(median "${one[@]}") mn=$(median "${many[@]}")
printf '%-44s %8s %8s\n' "cheap: $cheap entries, no picture" wall-s /j1
printf '%-44s %8.3f %8.2f\n' "quillbox -j 1" "$m1" 1
awk -v t="$mn" -v t1="$m1" -v j="$("$build/quillbox" --help |
  sed -n 's/.*\[default: \([0-9]*\), the CPUs.*/\1/p')" \
  'BEGIN {printf "%-44s %8.3f %8.2f\n", "quillbox (default -j " j ")", t, t / t1}'
rm -rf "$work"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
