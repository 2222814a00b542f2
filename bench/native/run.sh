#!/usr/bin/env bash
# Runs quorvel-native-bench from a Release build directory ($1) and prints one line per row:
# row, ns per call, floor, its ns per call, allocations per call (tab-separated).
# A row is the benchmark "<row>", its floor "<row>/floor:<name>"; a row run from N threads
# becomes "<row>.<N>-threads". ns per call is wall time: 1e9 / calls per second, over all
# threads. Medians of repetitions, run in random order so that a row and its floor share the
# machine's ups and downs; extra arguments go to quorvel-native-bench. The host's load rows
# under ghz (ghz-sweep.sh) follow, in the same form.
set -euo pipefail
build_dir=${1:?usage: run.sh <release build dir> [benchmark options]}
{
"$build_dir/bin/quorvel-native-bench" --benchmark_format=csv \
  --benchmark_repetitions="${QUORVEL_BENCH_REPETITIONS:-9}" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true "${@:2}" 2>/dev/null |
awk -F, '
  NR == 1 || $1 == "name" {
    for (i = 1; i <= NF; i++) column[$i] = i
    next
  }
  {
    name = $1; gsub(/"/, "", name)
    if (name !~ /_median$/) next
    sub(/_median$/, "", name)
    sub(/\/real_time/, "", name)
    threads = ""
    if (match(name, /\/threads:[0-9]+/)) {
      threads = "." substr(name, RSTART + 9, RLENGTH - 9) "-threads"
      name = substr(name, 1, RSTART - 1) substr(name, RSTART + RLENGTH)
    }
    calls = $column["items_per_second"]
    ns = calls > 0 ? 1e9 / calls : 0
    allocs = $column["\"allocs_per_op\""]
    if (index(name, "/floor:")) {
      split(name, part, "/floor:")
      floor_name[part[1] threads] = part[2]; floor_ns[part[1] threads] = ns
    } else {
      row = name threads
      order[++rows] = row; row_ns[row] = ns
      row_allocs[row] = allocs == "" ? "-" : sprintf("%.2f", allocs)
    }
  }
  END {
    for (i = 1; i <= rows; i++) {
      r = order[i]
      printf "%s\t%.2f\t%s\t%.2f\t%s\n", r, row_ns[r], (r in floor_name ? floor_name[r] : "-"), \
        (r in floor_ns ? floor_ns[r] : 0), row_allocs[r]
    }
  }'
"$(dirname "$0")/ghz-sweep.sh" "$build_dir"
} | sort
