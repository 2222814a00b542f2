#!/usr/bin/env bash
# Load rows of quorvel-host, measured with a load tool of its own (ghz), next to an empty gRPC
# Echo server (quorvel-bench-echo-server): the same 45-byte LoadLibrary request of a loaded
# library with the same token header, 1 / 4 / 16 / 64 calls in flight on one connection, each
# server in turn within a round and the order turned round by round, so that both share the
# machine's ups and downs.
#
# Usage: ghz-sweep.sh <build dir>
#   QUORVEL_GHZ_CALLS   calls per server, level and round (default 20000)
#   QUORVEL_GHZ_ROUNDS  rounds (default 5)
#   QUORVEL_GHZ_LEVELS  calls in flight (default "1 4 16 64")
#   QUORVEL_GHZ_BEFORE_HOST  another quorvel-host (a build of an earlier commit), measured as a
#                       third server in the same rounds
# Standard output: one row per measure and level, as bench/native/run.sh prints them (row, ns,
# floor, ns, allocations): CPU of the server process per call (utime + stime from /proc over
# the round, divided by the calls), wall time per call (1e9 / calls per second), p50 and p99.
# Standard error: the medians of every server, and their ratios to the Echo server.
set -euo pipefail
build_dir=$(cd "${1:?usage: ghz-sweep.sh <build dir>}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
calls=${QUORVEL_GHZ_CALLS:-20000}
rounds=${QUORVEL_GHZ_ROUNDS:-5}
levels=${QUORVEL_GHZ_LEVELS:-1 4 16 64}

ghz_version=v0.93.0
ghz=${XDG_CACHE_HOME:-$HOME/.cache}/quorvel/go-tools/ghz-$ghz_version/ghz
if [ ! -x "$ghz" ]; then
  mkdir -p "$(dirname "$ghz")"
  GOBIN=$(dirname "$ghz") "$(command -v go || echo /usr/local/go/bin/go)" \
    install "github.com/bojand/ghz/cmd/ghz@$ghz_version" >&2
fi

work=$(mktemp -d /tmp/quorvel-ghz-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A 5-character name in the 23-character work folder: 11 header bytes, 6 of string head and
# 28 of path make the 45-byte request.
libm=$(ldconfig -p | awk '/libm\.so\.6 .*x86-64/ { print $NF; exit }')
ln -s "$(readlink -f "$libm")" "$work/m.so"
request=$("$build_dir/bin/quorvel-wire" encode <<<"{\"header\": {\"connectionType\": 0}, \"command\": {\"type\": \"command\", \"runtime\": 8, \"commandType\": 1, \"payload\": [{\"type\": \"string\", \"mode\": 0, \"value\": \"$work/m.so\"}]}}")
message=$(xxd -r -p <<<"$request" | base64 -w0)
head -c 24 /dev/urandom | base64 >"$work/token"
token=$(cat "$work/token")

declare -A port pid
# start NAME STREAM(1|2) COMMAND...: runs a server, logging to $work/NAME.log, and waits for
# its "listening on 127.0.0.1:PORT" line.
start() {
  local name=$1 stream=$2
  shift 2
  if [ "$stream" = 1 ]; then "$@" >"$work/$name.log" 2>&1 & else "$@" 2>"$work/$name.log" >/dev/null & fi
  pid[$name]=$!
  pids+=("$!")
  for _ in $(seq 300); do
    if found=$(grep -o 'listening on 127\.0\.0\.1:[0-9]*' "$work/$name.log" 2>/dev/null); then
      port[$name]=${found##*:}
      return
    fi
    sleep 0.1
  done
  echo "ghz-sweep: $name did not start: $(cat "$work/$name.log")" >&2
  exit 1
}
host_arguments=(--listen 127.0.0.1:0 --token-file "$work/token" --allow-load "$(dirname "$(readlink -f "$libm")")")
servers=(echo host)
start echo 1 "$build_dir/bin/quorvel-bench-echo-server"
start host 2 "$build_dir/lib/bin/quorvel-host" "${host_arguments[@]}"
if [ -n "${QUORVEL_GHZ_BEFORE_HOST:-}" ]; then
  servers+=(before)
  start before 2 "$QUORVEL_GHZ_BEFORE_HOST" "${host_arguments[@]}"
fi

ticks_per_second=$(getconf CLK_TCK)
# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# load NAME IN_FLIGHT CALLS: one ghz run; prints "calls/s p50-ns p99-ns cpu-ns-per-call".
load() {
  local name=$1 in_flight=$2 count=$3 before after
  before=$(cpu_ticks "${pid[$name]}")
  "$ghz" --insecure --proto "$root/native/proto/quorvel/v1/bridge.proto" --call quorvel.v1.Bridge.Send \
    -d "{\"message\": \"$message\"}" -m "{\"authorization\": \"Bearer $token\"}" \
    -n "$count" -c "$in_flight" -O json "127.0.0.1:${port[$name]}" >"$work/run.json"
  after=$(cpu_ticks "${pid[$name]}")
  jq -r --argjson ticks $((after - before)) --argjson hz "$ticks_per_second" '
    if (.statusCodeDistribution.OK // 0) != .count then
      "ghz-sweep: failed calls: \(.statusCodeDistribution) \(.errorDistribution)" | halt_error(1)
    else
      [.rps, (.latencyDistribution[] | select(.percentage == 50) | .latency),
       (.latencyDistribution[] | select(.percentage == 99) | .latency),
       ($ticks * 1e9 / $hz / .count)] | @tsv
    end' "$work/run.json"
}

for name in "${servers[@]}"; do load "$name" 4 2000 >/dev/null; done  # warm-up
: >"$work/results"
for round in $(seq "$rounds"); do
  for in_flight in $levels; do
    for ((i = 0; i < ${#servers[@]}; i++)); do
      name=${servers[$(((i + round) % ${#servers[@]}))]}
      printf '%s\t%s\t%s\n' "$name" "$in_flight" "$(load "$name" "$in_flight" "$calls")" >>"$work/results"
    done
  done
done

# Medians per server and level; rows of the host against the Echo server on stdout, every
# server's figures and ratios on stderr.
sort -k1,1 -k2,2n "$work/results" | awk -F'\t' -v order="${servers[*]}" -v levels="$levels" '
  function median(key, field,    n, i, j, v, t) {
    n = split(values[key, field], v, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  { for (f = 3; f <= 6; f++) values[$1 "/" $2, f] = values[$1 "/" $2, f] " " $f }
  END {
    split(order, names, " "); split(levels, level, " ")
    printf "%-7s %9s %10s %9s %9s %11s %8s %8s %8s\n", "server", "in flight", "calls/s", "p50 us", "p99 us", \
      "CPU us/call", "calls/s", "p50", "CPU" > "/dev/stderr"
    for (l = 1; l in level; l++) for (s = 1; s in names; s++) {
      key = names[s] "/" level[l]; echo = "echo/" level[l]
      printf "%-7s %9d %10.0f %9.1f %9.1f %11.1f %7.2fx %7.2fx %7.2fx\n", names[s], level[l], median(key, 3), \
        median(key, 4) / 1e3, median(key, 5) / 1e3, median(key, 6) / 1e3, median(key, 3) / median(echo, 3), \
        median(key, 4) / median(echo, 4), median(key, 6) / median(echo, 6) > "/dev/stderr"
    }
    for (l = 1; l in level; l++) {
      host = "host/" level[l]; echo = "echo/" level[l]; suffix = "." level[l] "-in-flight"
      printf "native.host.ghz.cpu-per-call%s\t%.2f\tgrpc-echo\t%.2f\t-\n", suffix, median(host, 6), median(echo, 6)
      printf "native.host.ghz.calls%s\t%.2f\tgrpc-echo\t%.2f\t-\n", suffix, 1e9 / median(host, 3), 1e9 / median(echo, 3)
      printf "native.host.ghz.p50%s\t%.2f\tgrpc-echo\t%.2f\t-\n", suffix, median(host, 4), median(echo, 4)
      printf "native.host.ghz.p99%s\t%.2f\tgrpc-echo\t%.2f\t-\n", suffix, median(host, 5), median(echo, 5)
    }
  }'
