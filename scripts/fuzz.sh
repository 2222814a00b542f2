#!/usr/bin/env bash
# Builds the C++ fuzz targets (libFuzzer, clang-14, ASan+UBSan) into ./build-fuzz and runs
# every C++ target (two at a time, one core each), every Go Fuzz* function and, with an
# ASan+UBSan build in ./build-asan, quorvel-host's Send over gRPC for a bounded time each,
# replays the message corpora through the JavaScript, C++ and Go codecs, then prints how many
# inputs each one tried.
# Usage: scripts/fuzz.sh [seconds per target, default 20]
# Inputs that break a property are kept: C++ ones in build-fuzz/findings/<target>/
# (copy them into tests/fuzz/regressions/<target>/), Go ones by `go test` in the package's
# testdata/fuzz/<Fuzz function>/, where `go test` replays them from then on.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
build_dir=${QUORVEL_FUZZ_BUILD_DIR:-$root/build-fuzz}

"$root/scripts/install-deps.sh" || exit 1
source "$(dirname "$0")/lib/compiler-cache.sh"
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 "${launchers[@]}" >/dev/null || exit 1
cmake --build "$build_dir" --target quorvel-fuzz || exit 1

summary=() failed=0
# record <target> <inputs run> <status>
record() { summary+=("$(printf '%-60s %12s  %s' "$1" "$2" "$3")"); [ "$3" = ok ] || failed=1; }

# fuzz_cpp <program>: runs one C++ target and writes its summary line to logs/<name>.result.
fuzz_cpp() {
  local program=$1 name=${1##*/quorvel-fuzz-}
  local seeds=$build_dir/tests/fuzz/seeds/messages
  [ "$name" = wire-text-json ] && seeds=$build_dir/tests/fuzz/seeds/json
  local corpus=$build_dir/corpus/$name findings=$build_dir/findings/$name log=$build_dir/logs/$name.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  local regressions=()
  [ -d "$root/tests/fuzz/regressions/$name" ] && regressions=("$root/tests/fuzz/regressions/$name")
  echo "fuzzing $name for ${seconds}s"
  "$program" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" "$seeds" "${regressions[@]}" >"$log" 2>&1
  local status=$?
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  if [ $status -eq 0 ]; then printf '%s\t%s\t%s\n' "c++ $name" "${runs:-?}" ok
  else printf '%s\t%s\t%s\n' "c++ $name" "${runs:-?}" "FAILED (exit $status; log $log; input in $findings)"; fi \
    >"$build_dir/logs/$name.result"
  [ $status -eq 0 ] || tail -30 "$log"
}

# Each libFuzzer target uses one core: two at a time.
cpp_targets=()
for program in "$build_dir"/bin/quorvel-fuzz-*; do
  [ "${program##*/quorvel-fuzz-}" = seeds ] || cpp_targets+=("$program")
done
for program in "${cpp_targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge 2 ]; do wait -n; done
  fuzz_cpp "$program" &
done
wait
for program in "${cpp_targets[@]}"; do
  result=$build_dir/logs/${program##*/quorvel-fuzz-}.result
  if [ -f "$result" ]; then IFS=$'\t' read -r target runs status <"$result"; record "$target" "$runs" "$status"
  else record "c++ ${program##*/quorvel-fuzz-}" - "FAILED (no result)"; fi
  rm -f "$result"
done

# engine_timed_out <log>: true when a Go fuzz run failed only with the engine's own deadline.
engine_timed_out() {
  grep -qx '    context deadline exceeded' "$1" && ! grep -q 'Failing input written to\|failure while testing seed' "$1"
}

cd "$root/go" || exit 1
# `go test -list` prints the matching names of each package, then "ok  <package> ...".
listing=$(go test -list '^Fuzz' ./... 2>&1) || { echo "$listing"; record "go test -list" - FAILED; listing=; }
fuzz_functions=$(awk '/^Fuzz/ { names = names " " $1 } /^ok/ { n = split(names, f, " "); for (i = 1; i <= n; i++) print $2, f[i]; names = "" }' <<<"$listing")
while read -r package function; do
  [ -n "$package" ] || continue
  log=$build_dir/logs/go-${package//\//_}-$function.log
  echo "fuzzing $package $function for ${seconds}s"
  go test -run '^$' -fuzz "^$function\$" -fuzztime "${seconds}s" "$package" >"$log" 2>&1
  status=$?
  # Go's fuzzing engine can report its own -fuzztime running out as a failure ("context deadline
  # exceeded": its timeout and its workers' cancellation race). That is no finding: no input
  # failed and none was written.
  if [ $status -ne 0 ] && engine_timed_out "$log"; then
    echo "go $package.$function: the engine reported its own time limit as a failure; no input failed"
    status=0
  fi
  runs=$(grep -o 'execs: [0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  if [ $status -eq 0 ]; then record "go $package.$function" "${runs:-?}" ok
  else record "go $package.$function" "${runs:-?}" "FAILED (log $log)"; tail -30 "$log"; fi
done <<<"$fuzz_functions"

# The npm package's JavaScript codec against the C++ and Go codecs, over every message the
# C++ targets' corpora hold (tests/fuzz/js-differential.js); disagreeing inputs are kept in
# findings/js-differential/.
inputs=("$build_dir/tests/fuzz/seeds/messages")
for name in decode-round-trip receiver wire-text-reader; do
  [ -d "$build_dir/corpus/$name" ] && inputs+=("$build_dir/corpus/$name")
done
log=$build_dir/logs/js-differential.log
echo "replaying the message corpora through the JavaScript, C++ and Go codecs"
node "$root/tests/fuzz/js-differential.js" "cpp=$build_dir/bin/quorvel-cpp-wirecodec" \
  "go=$build_dir/go-devtools/quorvel-wirecodec" "findings=$build_dir/findings/js-differential" "${inputs[@]}" >"$log" 2>&1
status=$?
runs=$(grep -o 'js-differential: [0-9]*' "$log" | grep -o '[0-9]*$')
if [ $status -eq 0 ]; then record "js differential (corpora through js, c++, go)" "${runs:-?}" ok
else record "js differential (corpora through js, c++, go)" "${runs:-?}" "FAILED (log $log)"; tail -30 "$log"; fi

# quorvel-host's Send over gRPC (host.attack.send-fuzz, longer), on the ASan+UBSan build of the
# host that .ci/run makes before this script; without that build it is left out, with a line.
asan_attack_tests=${QUORVEL_ASAN_BUILD_DIR:-$root/build-asan}/bin/quorvel-host-attack-tests
if [ -x "$asan_attack_tests" ]; then
  log=$build_dir/logs/host-send.log
  echo "fuzzing quorvel-host Send (ASan+UBSan) for ${seconds}s"
  QUORVEL_HOST_FUZZ_SECONDS=$seconds "$asan_attack_tests" --gtest_filter='HostAttackFuzz.*' >"$log" 2>&1
  status=$?
  runs=$(grep -o '[0-9]* messages sent' "$log" | grep -o '^[0-9]*')
  if [ $status -eq 0 ]; then record "host Send over gRPC (ASan+UBSan)" "${runs:-?}" ok
  else record "host Send over gRPC (ASan+UBSan)" "${runs:-?}" "FAILED (log $log)"; tail -30 "$log"; fi
else
  echo "not fuzzing quorvel-host Send: no $asan_attack_tests (build-asan, as .ci/run makes it)"
fi

echo
printf '%-60s %12s  %s\n' "fuzz target (${seconds}s each)" "inputs run" "result"
printf '%s\n' "${summary[@]}"
exit $failed
