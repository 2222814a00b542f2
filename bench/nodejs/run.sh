#!/usr/bin/env bash
# Node.js benchmarks: the addon's (built in the given Release build folder) and the npm
# package's JavaScript codec against @msgpack/msgpack (scripts/fetch-npm-tools.sh). Prints one
# tab-separated row per benchmark:
#   row  ns_per_op  floor_name  floor_ns_per_op  allocs_per_op
# Usage: bench/nodejs/run.sh BUILD_DIR
set -euo pipefail
build_dir=${1:?usage: $0 BUILD_DIR}
cmake --build "$build_dir" --target quorvel-bench-nodejs >&2
mapfile -t command < "$build_dir/bench/nodejs/bench-command"
"${command[@]}"
root=$(cd "$(dirname "$0")/../.." && pwd)
tools=$("$root/scripts/fetch-npm-tools.sh")
"${command[0]}" "$root/bench/nodejs/codec-bench.js" "msgpack=$tools/node_modules/@msgpack/msgpack"
