#!/usr/bin/env bash
# Go bridge benchmarks. Given a Release build directory (with the sample plug-in built),
# prints one row per path: row, ns/op, floor, floor ns/op, allocs/op (tab-separated).
# Each row and its floor are measured in the same process; of seven such runs, the one whose
# ratio is the median counts, so a row and its floor always come from the same stretch of time.
# Times are process CPU time per call (a shared machine inflates wall time).
set -euo pipefail
build_dir=$(cd "${1:?usage: run.sh <build dir>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
plugin=$build_dir/lib/plugins/sampleplugin.so
[[ -f $plugin ]] || { echo "no sample plug-in at $plugin" >&2; exit 2; }

binary=$(mktemp)
results=$(mktemp -d)
trap 'rm -rf "$binary" "$results"' EXIT
(cd "$here" && CGO_ENABLED=1 go test -c -o "$binary" .)
for run in 1 2 3 4 5 6 7; do
  QUORVEL_SAMPLE_PLUGIN=$plugin "$binary" -test.run '^$' -test.bench . -test.benchtime 500ms >"$results/$run"
done

# row <row name> <benchmark>: column 5 is the process CPU time per call, 9 allocs/op.
row() {
  for run in "$results"/*; do
    awk -v name="Benchmark$2-" '
      index($1, name) == 1 { row = $5; allocs = $9 }
      index($1, "BenchmarkEmptyExport-") == 1 { floor = $5 }
      END { print row / floor, row, floor, allocs }' "$run"
  done | sort -g | awk -v name="$1" '{ line[NR] = $0 } END {
    split(line[int((NR + 1) / 2)], median, " ")
    printf "%s\t%s\tempty-cgo-export\t%s\t%s\n", name, median[2], median[3], median[4]
  }'
}
row go.invoke-static-method.round-trip InvokeStaticMethodWithoutArguments
row go.load-library.round-trip LoadLibraryAlreadyLoaded

# The same round trip from a C++ host thread that Go did not start, as a native core
# calls; Google Benchmark's CPU time per call, medians of five repetitions.
native_bench=$build_dir/bin/quorvel-go-bench
if [[ -x $native_bench ]]; then
  "$native_bench" "$build_dir/lib/libQuorvelGoRuntime.so" "$plugin" "$build_dir/go-devtools/libQuorvelEmptyExport.so" \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, '
      /InvokeStaticMethodWithoutArguments_median/ { row = $4 }
      /EmptyExportedGoFunction_median/ { floor = $4 }
      END { printf "go.invoke-static-method.round-trip.native-thread\t%s\tempty-cgo-export.native-thread\t%s\t-\n", row, floor }'
fi
