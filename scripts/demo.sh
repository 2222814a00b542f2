#!/usr/bin/env bash
# Builds everything, installs the installation layout into ./dist (or $1) and runs the
# end-to-end demo from it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
layout=${1:-$root/dist}
"$root/scripts/build.sh" "$root/build"
rm -rf "$layout"
cmake --install "$root/build" --prefix "$layout" >/dev/null
echo "Installed the layout into $layout"
"$layout/bin/quorvel-demo"
