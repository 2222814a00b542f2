#!/usr/bin/env bash
# Builds Release into ./build-release (or $1) and prints one table of every benchmark row
# of every language (bench/<lang>/run.sh), each next to its floor or peer from the same run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$root/build-release}
"$root/scripts/install-deps.sh"
source "$root/scripts/lib/compiler-cache.sh"
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launchers[@]}" >/dev/null
cmake --build "$build_dir" >/dev/null

rows=$(for run in "$root"/bench/*/run.sh; do
  "$run" "$build_dir" || echo "error: $run failed" >&2
done)

printf '%s\n' "$rows" | awk -F'\t' '
  BEGIN { printf "%-42s %12s  %-28s %12s %8s %10s\n", "row", "ns/op", "floor or peer", "ns/op", "ratio", "allocs/op" }
  NF >= 5 {
    ratio = ($4 > 0) ? sprintf("%.2fx", $2 / $4) : "-"
    printf "%-42s %12.2f  %-28s %12.2f %8s %10s\n", $1, $2, $3, $4, ratio, $5
  }'
