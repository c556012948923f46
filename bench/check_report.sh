#!/usr/bin/env bash
# Measures what --check and --report cost beside a marking run of the same
# dataset, side by side, round after round.
#
#   bench/check_report.sh [--count N] [--runs R] [--jobs N]
#
# Builds a Release tree in build-bench/, makes a deterministic synthetic
# dataset there with tools/make_dataset (N pictures, default 2400, of
# 500x375, one to four objects each, every 7th annotation missing) and,
# after one warm-up round (which brings the files into the page cache),
# prints the median wall time and processor time (user + system, all
# threads) of R rounds (default 5) of:
#   mark          quillbox -j J DATASET            (label/ removed first)
#   mark+report   quillbox -j J --report FILE DATASET
#   check         quillbox --check -j J DATASET
#   check+report  quillbox --check -j J --report FILE DATASET
# for J = 1 and J = N (default: the CPUs available), and each time divided
# by the marking run's with as many jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

count=2400
runs=5
jobs=$(nproc)
while (($#)); do
  case "$1" in
    --count) count=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    *) echo "usage: bench/check_report.sh [--count N] [--runs R] [--jobs N]" >&2
       exit 2 ;;
  esac
done

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLBOX_BUILD_TESTS=OFF \
  -DQUILLBOX_BUILD_PYTHON_MODULE=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target quillbox make_dataset >/dev/null

data="$build/check-data-$count"
if [ ! -e "$data/.complete" ]; then
  rm -rf "$data"
  "$build/make_dataset" --count "$count" --seed 1 --missing-every 7 \
    "$data" >/dev/null
  touch "$data/.complete"
fi
report="$build/check-report.json"

. bench/stats.sh  # the scripts run from the root of the tree

# Runs every command once per round, warm-up round first; sets wall[k] and
# cpu[k] to the medians of command k.
measure() {  # COMMAND...
  local -a commands=("$@") walls=() cpus=()
  local r k timing TIMEFORMAT='%R %U %S'
  timing=$(mktemp)
  for ((r = 0; r <= runs; r++)); do
    for k in "${!commands[@]}"; do
      rm -rf "$data/label" "$report"
      { time eval "${commands[$k]}" >/dev/null; } 2>"$timing"
      ((r == 0)) && continue
      read -r real user sys < <(tail -n 1 "$timing")
      walls[k]+="$real "
      cpus[k]+="$(awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}') "
    done
  done
  rm -f "$timing"
  wall=() cpu=()
  for k in "${!commands[@]}"; do
    wall[k]=$(median ${walls[k]})
    cpu[k]=$(median ${cpus[k]})
  done
}

echo "check/report benchmark: $count pictures of 500x375," \
  "median of $runs runs, $(nproc) CPUs available"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-28s %8s %8s %8s\n' case wall-s cpu-s /mark
q="$build/quillbox"
for j in 1 "$jobs"; do
  # `|| true`: a check with findings exits 3.
  measure "$q -j $j $data" \
    "$q -j $j --report $report $data" \
    "$q --check -j $j $data || true" \
    "$q --check -j $j --report $report $data || true"
  names=("mark" "mark+report" "check" "check+report")
  for k in 0 1 2 3; do
    awk -v label="${names[k]}, -j $j" -v t="${wall[k]}" -v c="${cpu[k]}" \
      -v m="${wall[0]}" \
      'BEGIN {printf "%-28s %8.3f %8.3f %8.3f\n", label, t, c, t / m}'
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
