#!/usr/bin/env bash
# Shows that a check and its report take memory that does not grow with
# the entries beyond the listing itself: peak resident memory and time of
# `quillbox --check --report` over datasets of N entries for each N given
# (default 10000 100000 1000000).
#
#   bench/check_scale.sh [N...]
#
# Each dataset is made of hard links to the 40 pictures and annotations of
# one make_dataset set, so a million entries take a million directory
# entries and next to no space; every annotation is read and every header
# parsed, as in any check.
set -euo pipefail
cd "$(dirname "$0")/.."
counts=("$@")
((${#counts[@]})) || counts=(10000 100000 1000000)

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLBOX_BUILD_TESTS=OFF \
  -DQUILLBOX_BUILD_PYTHON_MODULE=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target quillbox make_dataset >/dev/null
seed="$build/scale-seed-40"
[ -e "$seed/.complete" ] || {
  rm -rf "$seed"
  "$build/make_dataset" --count 40 --seed 1 "$seed" >/dev/null
  touch "$seed/.complete"
}
mapfile -t pictures < <(cd "$seed/JPEGImages" && ls)

printf '%10s %10s %12s %14s %10s\n' entries wall-s peak-MiB report-MiB findings
for n in "${counts[@]}"; do
  data="$build/scale-$n"
  if [ ! -e "$data/.complete" ]; then
    rm -rf "$data"
    mkdir -p "$data/JPEGImages" "$data/Annotations"
    python3 - "$seed" "$data" "$n" "${pictures[@]}" <<'PY'
import os, sys
seed, data, n, pictures = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
for k in range(n):
    p = pictures[k % len(pictures)]
    os.link(f"{seed}/JPEGImages/{p}", f"{data}/JPEGImages/{k}.jpg")
    os.link(f"{seed}/Annotations/{p[:-4]}.xml", f"{data}/Annotations/{k}.xml")
PY
    touch "$data/.complete"
  fi
  report="$build/scale-report.json"
  timing=$(mktemp)
  /usr/bin/time -f '%e %M' -o "$timing" \
    "$build/quillbox" --check --report "$report" "$data" >"$build/scale-out.txt" ||
    true
  read -r wall kib <"$timing"
  rm -f "$timing"
  findings=$(tail -n 1 "$build/scale-out.txt" | cut -d' ' -f1)
  awk -v n="$n" -v w="$wall" -v k="$kib" -v r="$(stat -c %s "$report")" \
    -v f="$findings" \
    'BEGIN {printf "%10d %10.2f %12.1f %14.1f %10d\n", n, w, k / 1024, r / 1048576, f}'
done
