#!/usr/bin/env bash
# What the review page costs and how it scales.
#
#   bench/page.sh [--count N] [--runs R] [--jobs N] [--entries E]
#                 [--sets WxH:COUNT,...]
#
# Builds a Release tree in build-bench/ and then:
#  1. the cost of --html: for each set (default 500x375 and 780x144, N
#     pictures each, and 4000x3000, N/40 pictures) makes a deterministic
#     dataset of photo-like pictures of that size (every 7th annotation
#     missing) with tools/make_dataset, and times quillbox with and without
#     --html, on 1
#     and on N threads (default: the CPUs available), one after the other
#     in every round, after a warm-up round; prints the median wall and
#     processor time of R rounds (default 5) and the ratio of each --html
#     run to the same run without it, of the medians and of the least
#     times (which a machine whose speed wanders disturbs less);
#  2. the page at scale: bench/page_scale.mjs marks E entries (default
#     200000) with --html and opens the page in headless chromium: the
#     size of index.html, the DOM's size while scrolling, the time to
#     the first thumbnail and to a search, and the page's memory through
#     a scroll over the whole grid. --entries 0 leaves this out.
set -euo pipefail
cd "$(dirname "$0")/.."

count=2400
runs=5
jobs=$(nproc)
entries=200000
sets=""
while (($#)); do
  case "$1" in
    --sets) sets=$2; shift 2 ;;
    --count) count=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --entries) entries=$2; shift 2 ;;
    *) echo "usage: bench/page.sh [--count N] [--runs R] [--jobs N]" \
            "[--entries E] [--sets WxH:COUNT,...]" >&2; exit 2 ;;
  esac
done
[ -n "$sets" ] || sets="500x375:$count,780x144:$count,4000x3000:$(((count + 39) / 40))"

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DQUILLBOX_BUILD_TESTS=OFF -DQUILLBOX_BUILD_PYTHON_MODULE=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target quillbox make_dataset >/dev/null

. bench/stats.sh  # the scripts run from the root of the tree

# Times the runs with and without --html over COUNT pictures of WxH.
measure_set() {
  local width=$1 height=$2 count=$3
  data="$build/page-data-${width}x${height}-$count"
  if [ ! -e "$data/.complete" ]; then
    rm -rf "$data"
    "$build/make_dataset" --count "$count" --width "$width" --height "$height" \
      --seed 1 --missing-every 7 "$data" \
      >/dev/null
    touch "$data/.complete"
  fi

  labels='dog|cat'
  commands=(
    "$build/quillbox -j 1 $data $labels"
    "$build/quillbox --html -j 1 $data $labels"
    "$build/quillbox -j $jobs $data $labels"
    "$build/quillbox --html -j $jobs $data $labels"
  )
  names=("-j 1" "-j 1 --html" "-j $jobs" "-j $jobs --html")
  local walls=() cpus=()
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

  echo "--html on $count pictures of ${width}x$height, median of $runs rounds," \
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
}

IFS=, read -r -a set_list <<<"$sets"
for set in "${set_list[@]}"; do
  size=${set%%:*}
  measure_set "${size%%x*}" "${size##*x}" "${set##*:}"
  echo
done

if ((entries > 0)); then
  node bench/page_scale.mjs "$build/quillbox" "$build/page-scale-$entries" \
    "$entries" "$jobs"
fi
