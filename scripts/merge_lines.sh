#!/usr/bin/env bash
# Prints what the whole run would have printed, from the standard output
# of each shard of it (quillbox --shard K/N ... > FILE, K = 1..N):
#
#   scripts/merge_lines.sh lines/shard-*.txt > lines.txt
#
# The entry lines in listing order, then the summary with the sum of the
# shards' totals. Fails, printing nothing, when a file holds no summary
# (that shard failed or has not finished).
set -euo pipefail
total=0
for file in "$@"; do
  count=$(sed -n 's/^total draw files: \([0-9][0-9]*\)$/\1/p' "$file")
  if [ -z "$count" ]; then
    echo "merge_lines: $file: no summary line: did that shard complete?" >&2
    exit 1
  fi
  total=$((total + count))
done
# "P/N NAME MESSAGE": sorted by P, stably.
LC_ALL=C grep -h -E '^[0-9]+/[0-9]+ ' "$@" | LC_ALL=C sort -s -t/ -k1,1n
printf '\ntotal draw files: %d\n\n' "$total"
