#!/usr/bin/env bash
# Go bridge benchmarks. Given a Release build directory (with the sample plug-in built),
# prints one row per path: row, ns/op, floor, floor ns/op, allocs/op (tab-separated).
# Each row and its floor are measured in the same process; the medians of five runs count.
# Times are process CPU time per call (a shared machine inflates wall time).
set -euo pipefail
build_dir=$(cd "${1:?usage: run.sh <build dir>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
plugin=$build_dir/lib/plugins/sampleplugin.so
[[ -f $plugin ]] || { echo "no sample plug-in at $plugin" >&2; exit 2; }

binary=$(mktemp)
results=$(mktemp)
trap 'rm -f "$binary" "$results"' EXIT
(cd "$here" && CGO_ENABLED=1 go test -c -o "$binary" .)
for _ in 1 2 3 4 5; do
  QUORVEL_SAMPLE_PLUGIN=$plugin "$binary" -test.run '^$' -test.bench . -test.benchtime 1s >>"$results"
done

# median <benchmark> <column>: column 5 is the process CPU time per call, 9 allocs/op.
median() {
  awk -v name="Benchmark$1-" -v column="$2" 'index($1, name) == 1 { print $column }' "$results" |
    sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

floor=$(median EmptyExport 5)
row() {
  printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$(median "$2" 5)" empty-cgo-export "$floor" "$(median "$2" 9)"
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
