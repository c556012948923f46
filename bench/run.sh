#!/usr/bin/env bash
# Measures quillbox against the floor of its work: decoding and re-encoding
# every picture with the same image-library calls and nothing else.
#
#   bench/run.sh [--count N] [--runs R] [--jobs N] [--width W] [--height H]
#
# Builds a Release tree in build-bench/, makes two deterministic synthetic
# datasets there with tools/make_dataset (N pictures, default 2000, of
# W x H, default 500x375, one to four objects each): "full", every picture
# annotated, and "half", every second annotation missing. After one
# warm-up run of each command (so the pictures are in the page cache), it
# prints the median wall time of R runs (default 5) and pictures per
# second for:
#   floor      decode_encode_floor (cv::imread + cv::imencode ".jpg"),
#              on 1 and on N threads (default: the CPUs available)
#   quillbox   -j 1 and -j N, output to /dev/null, label/ removed before
#              every run
# and each quillbox time divided by the floor's on as many threads. On
# "half" quillbox runs with EXPORT_EMPTY false, so it must decode only the
# annotated half: its floor there takes only those pictures, and the last
# column compares it with the full floor.
set -euo pipefail
cd "$(dirname "$0")/.."

count=2000
runs=5
jobs=$(nproc)
width=500
height=375
while (($#)); do
  case "$1" in
    --count) count=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --width) width=$2; shift 2 ;;
    --height) height=$2; shift 2 ;;
    *) echo "usage: bench/run.sh [--count N] [--runs R] [--jobs N]" \
            "[--width W] [--height H]" >&2; exit 2 ;;
  esac
done

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DQUILLBOX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" \
  --target quillbox make_dataset decode_encode_floor >/dev/null

data="$build/data-$count-${width}x$height"
make_data() {  # NAME MISSING_EVERY
  local dir="$data/$1"
  if [ ! -e "$dir/.complete" ]; then
    rm -rf "$dir"
    "$build/make_dataset" --count "$count" --width "$width" \
      --height "$height" --seed 1 --missing-every "$2" "$dir"
    touch "$dir/.complete"
  fi
}
make_data full 0
make_data half 2

# Median wall time, in seconds, of `runs` runs of the command, after one
# warm-up run. DATASET/label is removed before each run.
median_time() {  # DATASET COMMAND...
  local dataset=$1
  shift
  local times=()
  for ((r = 0; r <= runs; r++)); do
    rm -rf "$dataset/label"
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    ((r == 0)) || times+=("$(((end - start) / 1000))")
  done
  printf '%s\n' "${times[@]}" | sort -n |
    awk '{t[NR] = $1}
         END {
           if (NR % 2) m = t[(NR + 1) / 2]; else m = (t[NR / 2] + t[NR / 2 + 1]) / 2
           printf "%.3f", m / 1e6
         }'
}

row() {  # LABEL SECONDS [FLOOR_SECONDS [FULL_FLOOR_SECONDS]]
  awk -v label="$1" -v t="$2" -v f="${3:-}" -v ff="${4:-}" -v n="$count" \
    'BEGIN {
       line = sprintf("%-34s %8.3f %9.0f", label, t, n / t)
       if (f != "") line = line sprintf(" %8.2f", t / f)
       if (ff != "") line = line sprintf(" %8.2f", t / ff)
       print line
     }'
}

labels='person|dog|cat|car|bicycle|bird'
echo "quillbox benchmark: $count pictures of ${width}x$height," \
  "median of $runs runs, $(nproc) CPUs available, N = $jobs"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-34s %8s %9s %8s %8s\n' case seconds pics/s /floor /full-fl

floor1=$(median_time "$data/full" "$build/decode_encode_floor" "$data/full" 1)
floorn=$(median_time "$data/full" "$build/decode_encode_floor" "$data/full" "$jobs")
q1=$(median_time "$data/full" "$build/quillbox" -j 1 "$data/full")
qn=$(median_time "$data/full" "$build/quillbox" -j "$jobs" "$data/full")
row "full: floor, 1 thread" "$floor1"
row "full: floor, $jobs threads" "$floorn"
row "full: quillbox -j 1" "$q1" "$floor1"
row "full: quillbox -j $jobs" "$qn" "$floorn"

half_floor1=$(median_time "$data/half" "$build/decode_encode_floor" \
  --annotated-only "$data/half" 1)
half_floorn=$(median_time "$data/half" "$build/decode_encode_floor" \
  --annotated-only "$data/half" "$jobs")
half_q1=$(median_time "$data/half" "$build/quillbox" -j 1 "$data/half" \
  "$labels" 1 '')
half_qn=$(median_time "$data/half" "$build/quillbox" -j "$jobs" \
  "$data/half" "$labels" 1 '')
row "half: floor (annotated), 1 thread" "$half_floor1"
row "half: floor (annotated), $jobs thr." "$half_floorn"
row "half: quillbox -j 1, no notices" "$half_q1" "$half_floor1" "$floor1"
row "half: quillbox -j $jobs, no notices" "$half_qn" "$half_floorn" "$floorn"

awk -v a="$q1" -v b="$qn" -v n="$jobs" \
  'BEGIN {printf "full: quillbox -j %d is %.1fx faster than -j 1\n", n, a / b}'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
