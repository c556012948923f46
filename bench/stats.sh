# Statistics of the benchmark scripts' timings; sourced by them.

# The median of the values, with three decimals.
median() {  # VALUE...
  printf '%s\n' "$@" | sort -g |
    awk '{t[NR] = $1}
         END {
           if (NR % 2) m = t[(NR + 1) / 2]; else m = (t[NR / 2] + t[NR / 2 + 1]) / 2
           printf "%.3f", m
         }'
}

# The least of the values: what a run costs when nothing else slowed it.
least() {  # VALUE...
  printf '%s\n' "$@" | sort -g | head -n 1
}
