#!/usr/bin/env bash
# Builds everything and runs the end-to-end demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$root/build"
"$root/build/bin/quorvel-demo"
