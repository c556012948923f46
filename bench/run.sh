#!/usr/bin/env bash
# Measures quillbox against the floor of its work: decoding and re-encoding
# every picture with the same image-library calls and nothing else.
#
#   bench/run.sh [--count N] [--runs R] [--jobs N] [--width W] [--height H]
#
# Builds a Release tree in build-bench/, makes two deterministic synthetic
# datasets there with tools/make_dataset (N pictures, default 2000, of
# W x H, default 500x375, one to four objects each): "full", every picture
# annotated, and "half", every second annotation missing. It runs the
# commands of a dataset in turn, round after round, and after one warm-up
# round (which brings the pictures into the page cache) prints the median
# wall time and processor time (user + system, all threads) of R rounds
# (default 5) and pictures per second for:
#   floor      decode_encode_floor (cv::imread + cv::imencode ".jpg"),
#              on 1 and on N threads (default: the CPUs available)
#   quillbox   -j 1 and -j N, output to /dev/null, label/ removed before
#              every run
#   turbo floor  decode_encode_floor_turbo (libjpeg-turbo called directly
#              as quillbox's fast path calls it) on 1 and N threads, on
#              "full", its time divided by the floor's
# and each quillbox wall time divided by the floor's on as many threads. On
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
  --target quillbox make_dataset decode_encode_floor \
  decode_encode_floor_turbo >/dev/null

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

# Times each command of a group once per round, over one warm-up round and
# then `runs` rounds, so that a change in the machine's load hits every
# command of the group alike; DATASET/label is removed before each run.
# Sets medians[k] to the median wall time of command k and cpu[k] to the
# median of its processor time (user and system), in seconds. Each
# COMMAND is one string, split by the shell.
measure() {  # DATASET COMMAND...
  local dataset=$1
  shift
  local -a commands=("$@")
  local -a walls=() cpus=()
  local r k timing TIMEFORMAT='%R %U %S'
  timing=$(mktemp)
  for ((r = 0; r <= runs; r++)); do
    for k in "${!commands[@]}"; do
      rm -rf "$dataset/label"
      { time eval "${commands[$k]}" >/dev/null; } 2>"$timing"
      ((r == 0)) && continue
      read -r real user sys < <(tail -n 1 "$timing")
      walls[k]+="$real "
      cpus[k]+="$(awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}') "
    done
  done
  rm -f "$timing"
  medians=() cpu=()
  for k in "${!commands[@]}"; do
    medians[k]=$(median ${walls[k]})
    cpu[k]=$(median ${cpus[k]})
  done
}

. bench/stats.sh  # the scripts run from the root of the tree

row() {  # LABEL K [FLOOR_SECONDS [FULL_FLOOR_SECONDS]]: command K of measure
  awk -v label="$1" -v t="${medians[$2]}" -v c="${cpu[$2]}" -v f="${3:-}" \
    -v ff="${4:-}" -v n="$count" \
    'BEGIN {
       line = sprintf("%-34s %8.3f %8.3f %8.0f", label, t, c, n / t)
       if (f != "") line = line sprintf(" %8.2f", t / f)
       if (ff != "") line = line sprintf(" %8.2f", t / ff)
       print line
     }'
}

labels='person|dog|cat|car|bicycle|bird'
echo "quillbox benchmark: $count pictures of ${width}x$height," \
  "median of $runs runs, $(nproc) CPUs available, N = $jobs"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-34s %8s %8s %8s %8s %8s\n' case wall-s cpu-s pics/s /floor \
  /full-fl

full=$data/full
measure "$full" \
  "$build/decode_encode_floor $full 1" \
  "$build/quillbox -j 1 $full" \
  "$build/decode_encode_floor $full $jobs" \
  "$build/quillbox -j $jobs $full" \
  "$build/decode_encode_floor_turbo $full 1" \
  "$build/decode_encode_floor_turbo $full $jobs"
floor1=${medians[0]} q1=${medians[1]} floorn=${medians[2]} qn=${medians[3]}
row "full: floor, 1 thread" 0
row "full: quillbox -j 1" 1 "$floor1"
row "full: floor, $jobs threads" 2
row "full: quillbox -j $jobs" 3 "$floorn"
row "full: turbo floor, 1 thread" 4 "$floor1"
row "full: turbo floor, $jobs threads" 5 "$floorn"

half=$data/half
measure "$half" \
  "$build/decode_encode_floor --annotated-only $half 1" \
  "$build/quillbox -j 1 $half '$labels' 1 ''" \
  "$build/decode_encode_floor --annotated-only $half $jobs" \
  "$build/quillbox -j $jobs $half '$labels' 1 ''"
row "half: floor (annotated), 1 thread" 0
row "half: quillbox -j 1, no notices" 1 "${medians[0]}" "$floor1"
row "half: floor (annotated), $jobs thr." 2
row "half: quillbox -j $jobs, no notices" 3 "${medians[2]}" "$floorn"

awk -v a="$q1" -v b="$qn" -v n="$jobs" \
  'BEGIN {printf "full: quillbox -j %d is %.1fx faster than -j 1\n", n, a / b}'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
