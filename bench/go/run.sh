#!/usr/bin/env bash
# Go bridge benchmarks. Given a Release build directory (with the sample plug-in built),
# prints one row per path: row, ns/op, floor, floor ns/op, allocs/op (tab-separated).
# Each row and its floor are measured in the same process; the medians of five runs count.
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

# median <benchmark> <column>: column 3 is ns/op, 7 allocs/op.
median() {
  awk -v name="Benchmark$1-" -v column="$2" 'index($1, name) == 1 { print $column }' "$results" |
    sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

floor=$(median EmptyExport 3)
row() {
  printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$(median "$2" 3)" empty-cgo-export "$floor" "$(median "$2" 7)"
}
row go.invoke-static-method.round-trip InvokeStaticMethodWithoutArguments
row go.load-library.round-trip LoadLibraryAlreadyLoaded
