#!/usr/bin/env bash
# Measures quillbox against the floor of its work: decoding and re-encoding
# every picture with the same image-library calls and nothing else.
#
#   bench/run.sh [--count N] [--runs R] [--jobs N] [--width W] [--height H]
#                [--mix M]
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
#
# A third dataset, "mix", holds M pictures (default 600) of the sizes real
# datasets hold (make_dataset --mix: 500x375 to 1920x1080, one in twenty
# of 4000x3000), every one annotated: the floors and quillbox on 1 and N
# threads side by side, with their minor page faults (the median of the
# rounds), quillbox against the image library's floor on as many threads
# (targets: -j 1 at most 0.80, -j N at most 0.85) and -j 1 against the
# libjpeg-turbo floor on one thread (target: at most 1.10).
set -euo pipefail
cd "$(dirname "$0")/.."

count=2000
mix=600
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
    --mix) mix=$2; shift 2 ;;
    *) echo "usage: bench/run.sh [--count N] [--runs R] [--jobs N]" \
            "[--width W] [--height H] [--mix M]" >&2; exit 2 ;;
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
mixdir="$build/data-mix-$mix"
if [ ! -e "$mixdir/.complete" ]; then
  rm -rf "$mixdir"
  "$build/make_dataset" --count "$mix" --mix --seed 1 "$mixdir"
  touch "$mixdir/.complete"
fi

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
  local -a flts=()
  local r k timing
  timing=$(mktemp)
  for ((r = 0; r <= runs; r++)); do
    for k in "${!commands[@]}"; do
      rm -rf "$dataset/label"
      eval "/usr/bin/time -f '%e %U %S %R' -o '$timing' ${commands[$k]}" \
        >/dev/null
      ((r == 0)) && continue
      read -r real user sys minflt < <(tail -n 1 "$timing")
      walls[k]+="$real "
      cpus[k]+="$(awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}') "
      flts[k]+="$minflt "
    done
  done
  rm -f "$timing"
  medians=() cpu=() faults=()
  for k in "${!commands[@]}"; do
    medians[k]=$(median ${walls[k]})
    cpu[k]=$(median ${cpus[k]})
    faults[k]=$(median ${flts[k]})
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

echo "mix: $mix pictures of 500x375 to 4000x3000 (make_dataset --mix)"
measure "$mixdir" \
  "$build/decode_encode_floor $mixdir 1" \
  "$build/quillbox -j 1 $mixdir" \
  "$build/decode_encode_floor_turbo $mixdir 1" \
  "$build/decode_encode_floor $mixdir $jobs" \
  "$build/quillbox -j $jobs $mixdir" \
  "$build/decode_encode_floor_turbo $mixdir $jobs"
mixrow() {  # LABEL K [FLOOR_K]
  awk -v label="$1" -v t="${medians[$2]}" -v c="${cpu[$2]}" \
    -v p="${faults[$2]}" -v f="${3:+${medians[$3]}}" -v n="$mix" \
    'BEGIN {
       line = sprintf("%-34s %8.3f %8.3f %8.0f %9d", label, t, c, n / t, p)
       if (f != "") line = line sprintf(" %8.2f", t / f)
       print line
     }'
}
printf '%-34s %8s %8s %8s %9s %8s\n' case wall-s cpu-s pics/s faults /floor
mixrow "mix: floor, 1 thread" 0
mixrow "mix: quillbox -j 1 (target 0.80)" 1 0
mixrow "mix: turbo floor, 1 thread" 2 0
mixrow "mix: floor, $jobs threads" 3
mixrow "mix: quillbox -j $jobs (target 0.85)" 4 3
mixrow "mix: turbo floor, $jobs threads" 5 3
awk -v q="${medians[1]}" -v t="${medians[2]}" \
  'BEGIN {printf "mix: quillbox -j 1 / turbo floor, 1 thread: %.2f" \
          " (target 1.10)\n", q / t}'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
