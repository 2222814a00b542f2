#!/usr/bin/env bash
# Configures and builds everything into ./build (or $1).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$root/build}
"$root/scripts/install-deps.sh"
source "$root/scripts/lib/compiler-cache.sh"
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launchers[@]}" "${@:2}"
cmake --build "$build_dir"
