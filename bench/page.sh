#!/usr/bin/env bash
# What the review page costs and how it scales.
#
#   bench/page.sh [--count N] [--runs R] [--jobs N] [--entries E]
#
# Builds a Release tree in build-bench/ and then:
#  1. the cost of --html: makes a deterministic dataset of N photo-like
#     pictures of 500x375 (default 2400, every 7th annotation missing) with
#     tools/make_dataset, and times quillbox with and without --html, on 1
#     and on N threads (default: the CPUs available), one after the other
#     in every round, after a warm-up round; prints the median wall and
#     processor time of R rounds (default 5) and the ratio of each --html
#     run to the same run without it, of the medians and of the least
#     times (which a machine whose speed wanders disturbs less);
#  2. the page at scale: bench/page_scale.mjs marks E entries (default
#     200000) with --html and opens the page in headless chromium: the
#     size of index.data.js, the DOM's size while scrolling, the time to
#     the first thumbnail and to a search. --entries 0 leaves this out.
set -euo pipefail
cd "$(dirname "$0")/.."

count=2400
runs=5
jobs=$(nproc)
entries=200000
while (($#)); do
  case "$1" in
    --count) count=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --entries) entries=$2; shift 2 ;;
    *) echo "usage: bench/page.sh [--count N] [--runs R] [--jobs N]" \
            "[--entries E]" >&2; exit 2 ;;
  esac
done

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DQUILLBOX_BUILD_TESTS=OFF -DQUILLBOX_BUILD_PYTHON_MODULE=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target quillbox make_dataset >/dev/null

data="$build/page-data-$count"
if [ ! -e "$data/.complete" ]; then
  rm -rf "$data"
  "$build/make_dataset" --count "$count" --seed 1 --missing-every 7 "$data" \
    >/dev/null
  touch "$data/.complete"
fi

. bench/stats.sh  # the scripts run from the root of the tree

labels='dog|cat'
commands=(
  "$build/quillbox -j 1 $data $labels"
  "$build/quillbox --html -j 1 $data $labels"
  "$build/quillbox -j $jobs $data $labels"
  "$build/quillbox --html -j $jobs $data $labels"
)
names=("-j 1" "-j 1 --html" "-j $jobs" "-j $jobs --html")
walls=() cpus=()
timing=$(mktemp)
TIMEFORMAT='%R %U %S'
for ((r = 0; r <= runs; r++)); do
  for k in "${!commands[@]}"; do
    rm -rf "$data/label"
    { time ${commands[$k]} >/dev/null; } 2>"$timing"
    ((r == 0)) && continue
    read -r real user sys < <(tail -n 1 "$timing")
    walls[k]+="$real "
    cpus[k]+="$(awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}') "
  done
done
rm -f "$timing"

echo "--html on $count pictures of 500x375, median of $runs rounds," \
  "$(nproc) CPUs available"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-20s %8s %8s %8s %8s %10s %10s\n' case wall-s cpu-s wall-x cpu-x \
  wall-x-min cpu-x-min
for k in "${!commands[@]}"; do
  wall=$(median ${walls[k]})
  cpu=$(median ${cpus[k]})
  least_wall=$(least ${walls[k]})
  least_cpu=$(least ${cpus[k]})
  if ((k % 2 == 0)); then
    base_wall=$wall base_cpu=$cpu
    base_least_wall=$least_wall base_least_cpu=$least_cpu
    printf '%-20s %8s %8s\n' "${names[k]}" "$wall" "$cpu"
  else
    awk -v n="${names[k]}" -v w="$wall" -v c="$cpu" -v bw="$base_wall" \
      -v bc="$base_cpu" -v lw="$least_wall" -v lc="$least_cpu" \
      -v blw="$base_least_wall" -v blc="$base_least_cpu" \
      'BEGIN {printf "%-20s %8.3f %8.3f %8.3f %8.3f %10.3f %10.3f\n",
                     n, w, c, w / bw, c / bc, lw / blw, lc / blc}'
  fi
done
rm -rf "$data/label"

if ((entries > 0)); then
  node bench/page_scale.mjs "$build/quillbox" "$build/page-scale-$entries" \
    "$entries" "$jobs"
fi
