#!/usr/bin/env bash
# How many compilers to run at once: one per CPU, but no more than the free
# memory holds at about 700 MB a compiler (the OpenCV headers make each
# one large), so that a busy or small machine builds instead of thrashing.
cpus=$(nproc)
available_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null)
jobs=$cpus
if [ -n "$available_kb" ]; then
  by_memory=$((available_kb / (700 * 1024)))
  ((by_memory < jobs)) && jobs=$by_memory
fi
((jobs < 1)) && jobs=1
echo "$jobs"
