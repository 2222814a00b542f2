#!/usr/bin/env bash
# Runs quorvel-bench from a Release build directory ($1) and prints one line per row:
# row, ns per op, floor or peer, its ns per op, allocations per op (tab-separated).
# A row is the benchmark "<row>", its floor the benchmark "<row>/floor:<name>"; both report
# cpu time per iteration, divided here by their ops_per_iteration counter. Medians of
# repetitions, run in random order so that a row and its floor share the machine's ups and
# downs; extra arguments go to quorvel-bench (e.g. --benchmark_filter=encode).
set -euo pipefail
build_dir=${1:?usage: run.sh <release build dir> [benchmark options]}
"$build_dir/bin/quorvel-bench" --benchmark_format=csv --benchmark_repetitions="${QUORVEL_BENCH_REPETITIONS:-9}" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true "${@:2}" 2>/dev/null |
awk -F, '
  NR == 1 || $1 == "name" {
    for (i = 1; i <= NF; i++) column[$i] = i
    next
  }
  {
    name = $1; gsub(/"/, "", name)
    if (name ~ /_(mean|stddev|cv)$/) next
    sub(/_median$/, "", name)
    ops = column["\"ops_per_iteration\""] ? $column["\"ops_per_iteration\""] : ""
    if (ops == "" || ops == 0) ops = 1
    allocs = column["\"allocs_per_op\""] ? $column["\"allocs_per_op\""] : ""
    ns = $column["cpu_time"] / ops
    if (index(name, "/floor:")) {
      split(name, part, "/floor:")
      floor_name[part[1]] = part[2]; floor_ns[part[1]] = ns
    } else {
      order[++rows] = name; row_ns[name] = ns
      row_allocs[name] = allocs == "" ? "-" : sprintf("%.2f", allocs)
    }
  }
  END {
    for (i = 1; i <= rows; i++) {
      r = order[i]
      printf "%s\t%.2f\t%s\t%.2f\t%s\n", r, row_ns[r], (r in floor_name ? floor_name[r] : "-"), \
        (r in floor_ns ? floor_ns[r] : 0), row_allocs[r]
    }
  }' | sort
