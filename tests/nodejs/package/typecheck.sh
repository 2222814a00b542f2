#!/usr/bin/env bash
# nodejs.package.types: `tsc --noEmit --strict` on the typed example against index.d.ts.
# Usage: typecheck.sh NODE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
node=${1:?usage: $0 NODE}
tools=$("$here/../../../scripts/fetch-npm-tools.sh")
"$node" "$tools/node_modules/typescript/bin/tsc" -p "$here/types/tsconfig.json"
echo "tsc --noEmit --strict: the typed example passes"
