#!/usr/bin/env bash
# Runs quorvel-wire as a user would; one case per call: cli-test.sh <case> <quorvel-wire> <build/lib>
set -uo pipefail
case_name=$1 wire=$2 lib=$3
here=$(cd "$(dirname "$0")" && pwd)
example="08 00 00 00 00 00 00 00 00 08 01 00 01 00 00 00 08 06 01 00 02 00 00 00 61 62 05 01 ff"
out=$(mktemp) err=$(mktemp) bin=$(mktemp)
trap 'rm -f "$out" "$err" "$bin"' EXIT

fail() { echo "FAIL ($case_name): $*"; echo "--- stdout"; cat "$out"; echo "--- stderr"; cat "$err"; exit 1; }
# run <command...>: runs it, keeping stdout, stderr and the exit code in $rc.
run() { "$@" >"$out" 2>"$err"; rc=$?; }
# run_with_input <text> <command...>: the same with text on standard input.
run_with_input() { local input=$1; shift; "$@" <<<"$input" >"$out" 2>"$err"; rc=$?; }
expect_ok() { [ "$rc" -eq 0 ] || fail "exit code $rc, expected 0"; }
# expect_error <text>: non-zero exit, nothing on stdout, one stderr line containing text.
expect_error() {
  [ "$rc" -ne 0 ] || fail "exit code 0, expected a failure"
  [ "$(wc -l <"$err")" -eq 1 ] || fail "expected exactly one error line"
  grep -qF -- "$1" "$err" || fail "expected the error to contain: $1"
}
expect_out() { grep -qF -- "$1" "$out" || fail "expected the output to contain: $1"; }

case $case_name in
  decode-example)
    run "$wire" decode $example; expect_ok
    diff -u "$here/example-29.txt" "$out" || fail "tree differs"
    run_with_input "$example" "$wire" decode; expect_ok
    diff -u "$here/example-29.txt" "$out" || fail "tree from stdin differs"
    printf '\x08\x00\x00\x00\x00\x00\x00\x00\x00\x08\x01\x00\x01\x00\x00\x00\x08\x06\x01\x00\x02\x00\x00\x00ab\x05\x01\xff' >"$bin"
    run "$wire" decode --file "$bin"; expect_ok
    diff -u "$here/example-29.txt" "$out" || fail "tree from a binary file differs"
    ;;
  encode-example)
    run "$wire" encode "$here/example-29.json"; expect_ok
    [ "$(cat "$out")" = "$example" ] || fail "encoding differs"
    # decode --json gives a form that encodes back to the same bytes
    "$wire" decode --json $example | "$wire" encode >"$out" 2>"$err" || fail "round trip failed"
    [ "$(cat "$out")" = "$example" ] || fail "round trip differs"
    ;;
  refuse-cut-short)
    run "$wire" decode ${example% ff}; expect_error "malformed message at byte 26: byte element is cut short"
    [ -s "$out" ] && fail "printed a partial tree"
    ;;
  refuse-bad-input)
    run "$wire" decode 08 0g; expect_error "bad hex at character 4: 'g' is not a hex digit"
    run "$wire" decode --file /nonexistent/message.bin; expect_error "cannot read /nonexistent/message.bin"
    run_with_input '{"command": {"runtime": 8' "$wire" encode; expect_error "bad JSON: "
    run_with_input '{"command": {"runtime": 8, "commandType": 1, "payload": [{"type": "byte", "value": 256}]}}' "$wire" encode
    expect_error "bad JSON form at command.payload[0].value: expected an integer from 0 to 255"
    ;;
  refuse-deep-json)
    # A value nested 100,000 levels deep is refused while it is read, even on a small stack.
    deep=$(printf '%*s' 100000 '' | tr ' ' '['; printf '%*s' 100000 '' | tr ' ' ']')
    run_with_input "{\"header\": {\"x\": $deep}, \"command\": {\"runtime\": 8, \"commandType\": 1}}" \
      bash -c 'ulimit -s 1024 && exec "$0" encode' "$wire"
    expect_error "bad JSON: nested more than"
    ;;
  send-cpp)
    request=$(echo "{\"command\": {\"runtime\": \"Cpp\", \"commandType\": \"LoadLibrary\", \"payload\": [{\"type\": \"string\", \"value\": \"$lib/libQuorvelCppRuntime.so\"}]}}" | "$wire" encode)
    run "$wire" send --library "$lib/libQuorvelCppRuntime.so" $request; expect_ok
    expect_out "response from the C++ bridge"
    expect_out "command type     0 (Value)"
    expect_out '[0] @11 string, mode 0 (ASCII), 27 bytes: "Successfully loaded library"'
    run "$wire" send --library "$lib/libQuorvelCppRuntime.so" --heartbeat; expect_ok
    expect_out "heartbeat answer from the C++ bridge: 31 30"
    ;;
  send-go)
    request=$(echo "{\"command\": {\"runtime\": \"Go\", \"commandType\": \"LoadLibrary\", \"payload\": [{\"type\": \"string\", \"mode\": 1, \"value\": \"$lib/plugins/sampleplugin.so\"}]}}" | "$wire" encode)
    run "$wire" send --library "$lib/libQuorvelGoRuntime.so" $request; expect_ok
    expect_out "response from the Go bridge"
    expect_out "writer mark      1 (Go)"
    expect_out "[0] @11 bool true"
    ;;
  send-fails)
    # Go bridge: a plug-in that does not exist is answered with {NULL, 0}.
    request=$(echo '{"command": {"runtime": "Go", "commandType": "LoadLibrary", "payload": [{"type": "string", "value": "/nonexistent/plugin.so"}]}}' | "$wire" encode)
    run "$wire" send --bridge go --library "$lib/libQuorvelGoRuntime.so" $request
    expect_error "Go bridge failed: the Go bridge answered {NULL, 0}"
    # C++ bridge: its exception text is reported.
    run "$wire" send --library "$lib/libQuorvelCppRuntime.so" 08 00 00 00 00 00 00 00 00 08 02
    expect_error "C++ bridge failed: Handler not found"
    # A malformed request never reaches the bridge; a library that is no bridge is refused.
    run "$wire" send --library "$lib/libQuorvelCppRuntime.so" 08 00 00; expect_error "malformed message at byte 3"
    run "$wire" send --library /nonexistent/bridge.so 08 00 00 00 00 00 00 00 00 08 00; expect_error "cannot load /nonexistent/bridge.so"
    ;;
  send-session)
    # A plug-in loaded by the first message is called by the second: one bridge for both.
    load=$(echo "{\"command\": {\"runtime\": \"Go\", \"commandType\": \"LoadLibrary\", \"payload\": [{\"type\": \"string\", \"value\": \"$lib/plugins/sampleplugin.so\"}]}}" | "$wire" encode)
    ping=$(echo '{"command": {"runtime": "Go", "commandType": "InvokeStaticMethod", "payload": [{"type": "string", "value": "Ping"}]}}' | "$wire" encode)
    run_with_input "$load"$'\n'"$ping" "$wire" send --library "$lib/libQuorvelGoRuntime.so"; expect_ok
    expect_out "--- message 1 of 2 (standard input line 1)"
    expect_out "[0] @11 bool true"
    expect_out "--- message 2 of 2 (standard input line 2)"
    grep -qE '\[0\] @11 string, mode 1 \(UTF8\), 36 bytes: "[0-9a-f-]{36}"' "$out" || fail "Ping's answer is no UUID"
    expect_out "2 of 2 messages answered"
    # The same from a session file with a comment and a blank line.
    printf '# load the sample plug-in, then call Ping\n%s\n\n%s\n' "$load" "$ping" >"$bin"
    run "$wire" send --session "$bin" --library "$lib/libQuorvelGoRuntime.so"; expect_ok
    expect_out "--- message 2 of 2 ($bin line 4)"
    expect_out "2 of 2 messages answered"
    ;;
  send-session-failures)
    good="08 00 00 00 00 00 00 00 00 08 01 01 00 09 00 00 00 6c 69 62 6d 2e 73 6f 2e 36"  # LoadLibrary libm.so.6
    bad="08 00 00 00 00 00 00 00 00 08 02"                                             # no handler
    # The first failure stops the session; the exit code says not every answer came back.
    run_with_input "$bad"$'\n'"$good" "$wire" send --library "$lib/libQuorvelCppRuntime.so"
    expect_error "standard input line 1: C++ bridge failed: Handler not found"
    expect_out "stopped: 1 message(s) not sent (--keep-going sends them)"
    grep -qF "Successfully loaded library" "$out" && fail "sent a message after the failure"
    # --keep-going sends the rest and still fails the run.
    run_with_input "$bad"$'\n'"$good"$'\n'"$bad" "$wire" send --keep-going --library "$lib/libQuorvelCppRuntime.so"
    [ "$rc" -eq 1 ] || fail "exit code $rc, expected 1"
    [ "$(grep -c 'C++ bridge failed: Handler not found' "$err")" -eq 2 ] || fail "expected two failures"
    expect_out "Successfully loaded library"
    expect_out "1 of 3 messages answered"
    # A bad line is refused, with its line number, before the bridge is loaded.
    run_with_input "$good"$'\n'"08 00 00" "$wire" send --library /nonexistent/bridge.so
    expect_error "standard input line 2: malformed message at byte 3"
    run_with_input "$good"$'\n'"08 0g" "$wire" send --library /nonexistent/bridge.so
    expect_error "standard input line 2: bad hex at character 4"
    run_with_input "" "$wire" send --library "$lib/libQuorvelCppRuntime.so"; expect_error "no message in standard input"
    ;;
  send-core)
    # Through the native core of the build (the default) and of a named installation: the core
    # routes by the header, here in memory to the bridge of header byte 0.
    libm="08 00 00 00 00 00 00 00 00 08 01 01 00 09 00 00 00 6c 69 62 6d 2e 73 6f 2e 36"  # LoadLibrary libm.so.6
    run "$wire" send --core $libm; expect_ok
    expect_out "response from the native core (hex): 08 "
    expect_out '"Successfully loaded library"'
    request=$(echo "{\"command\": {\"runtime\": \"Go\", \"commandType\": \"LoadLibrary\", \"payload\": [{\"type\": \"string\", \"value\": \"$lib/plugins/sampleplugin.so\"}]}}" | "$wire" encode)
    run "$wire" send --core --base "$lib" $request; expect_ok
    expect_out "writer mark      1 (Go)"
    expect_out "[0] @11 bool true"
    ;;
  send-core-fails)
    # The core's error code and its text; a TCP request to a loopback port nobody listens on.
    run "$wire" send --core 08 00 01 7f 00 00 01 01 00 08 01 01 00 01 00 00 00 78
    expect_error "native core failed: error code -6: host 127.0.0.1:1 is unreachable: UNAVAILABLE"
    run "$wire" send --core 08 00 07 00 00 00 00 00 00 08 01 01 00 01 00 00 00 78
    expect_error "native core failed: error code -5: unknown connection type 7"
    run "$wire" send --core --base /nonexistent 08 00 00 00 00 00 00 00 00 08 00; expect_error "cannot load the native core"
    run "$wire" send 08 00 00 00 00 00 00 00 00 08 00; expect_error "send needs --library or --core"
    ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
echo "ok ($case_name)"
