#!/usr/bin/env bash
# Node.js addon benchmarks: builds what they need in the given (Release) build folder and
# prints one tab-separated row per benchmark:
#   row  ns_per_op  floor_name  floor_ns_per_op  allocs_per_op
# Usage: bench/nodejs/run.sh BUILD_DIR
set -euo pipefail
build_dir=${1:?usage: $0 BUILD_DIR}
cmake --build "$build_dir" --target quorvel-bench-nodejs >&2
mapfile -t command < "$build_dir/bench/nodejs/bench-command"
"${command[@]}"
mapfile -t command < "$build_dir/bench/nodejs/package-bench-command"
"${command[@]}"
