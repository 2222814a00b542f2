#!/usr/bin/env bash
# A Go plug-in written as a user would: in a module of its own (no replace of the
# bridge's module), built with `go build -buildmode=plugin`, opened by the built bridge
# and called with arguments. Then the failure plug-in authors meet most, a plug-in built
# with another version of a package the bridge also contains: its request fails, the
# process goes on.
#   outside-module-plugin.sh <libQuorvelGoRuntime.so> <quorvel-go-request-loader>
set -euo pipefail
bridge=$1
loader=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CGO_ENABLED=1

mkdir "$work/userplug"
cat >"$work/userplug/go.mod" <<'MOD'
module example.com/userplug

go 1.26
MOD
cat >"$work/userplug/upper.go" <<'GO'
package main

import (
	"fmt"
	"strings"
)

// Upper gives its text arguments in upper case, and prints them so a test can see the call.
func Upper(args []interface{}) []interface{} {
	values, _ := args[0].([]interface{})
	upper := make([]interface{}, 0, len(values))
	for _, v := range values {
		upper = append(upper, strings.ToUpper(fmt.Sprint(v)))
	}
	fmt.Println("Upper:", upper)
	return upper
}

func main() {}
GO
(cd "$work/userplug" && go build -buildmode=plugin -o "$work/userplug.so" .)

# The other version: the bridge's github.com/google/uuid with one function added, as a
# plug-in author gets by requiring another release of it.
uuid_source=$(cd "$(dirname "$bridge")" && go env GOMODCACHE)/github.com/google/uuid@v1.6.0
cp -r "$uuid_source" "$work/uuid" && chmod -R u+w "$work/uuid"
printf 'package uuid\n\nfunc Other() {}\n' >"$work/uuid/other.go"
mkdir "$work/uuidplug"
cat >"$work/uuidplug/go.mod" <<'MOD'
module example.com/uuidplug

go 1.26

require github.com/google/uuid v1.6.0

replace github.com/google/uuid => ../uuid
MOD
cat >"$work/uuidplug/key.go" <<'GO'
package main

import "github.com/google/uuid"

func Key() { _ = uuid.NewString() }

func main() {}
GO
(cd "$work/uuidplug" && go build -buildmode=plugin -o "$work/uuidplug.so" .)

out=$("$loader" "$bridge" "1:$work/uuidplug.so" "2:Key" "1:$work/userplug.so" "2:Upper:abc:x y")
echo "$out"
expected_lines=(
  "failed"                  # the plug-in built with another version of a shared package
  "failed"                  # so no plug-in is current
  "answered 0100000000000000000100030101"       # LoadLibrary: the boolean true
  "answered 01000000000000000001000101240000"   # InvokeStaticMethod: a 36-byte text
)
status=0
mapfile -t lines < <(grep -v '^Upper:' <<<"$out")
for i in "${!expected_lines[@]}"; do
  want=${expected_lines[$i]}
  if [[ ${lines[$i]:-} != "$want"* ]]; then
    echo "request $((i + 1)): got '${lines[$i]:-}', want it to start with '$want'" >&2
    status=1
  fi
done
grep -qx 'Upper: \[ABC X Y\]' <<<"$out" || { echo "Upper was not called with abc, x y" >&2; status=1; }
exit $status
