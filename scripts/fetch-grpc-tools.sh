#!/usr/bin/env bash
# Installs grpcurl and grpc-health-probe, the stock gRPC tools the host's tests drive, into a
# cache outside the source tree, once per version, and prints their bin folder.
# Usage: scripts/fetch-grpc-tools.sh   (cache: $QUORVEL_GRPC_TOOLS_CACHE, default
#        ${XDG_CACHE_HOME:-$HOME/.cache}/quorvel/grpc-tools)
set -euo pipefail
grpcurl_version=v1.9.4
probe_version=v0.4.61
cache=${QUORVEL_GRPC_TOOLS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel/grpc-tools}
bin=$cache/grpcurl-$grpcurl_version-probe-$probe_version/bin
go=$(command -v go || echo /usr/local/go/bin/go)
if [ ! -x "$bin/grpcurl" ] || [ ! -x "$bin/grpc-health-probe" ]; then
  mkdir -p "$bin"
  # Installed into a temporary folder and moved into place, so that an interrupted fetch
  # leaves no half-built tool behind.
  work=$(mktemp -d "$cache/.fetch.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  GOBIN=$work CGO_ENABLED=0 "$go" install "github.com/fullstorydev/grpcurl/cmd/grpcurl@$grpcurl_version" >&2
  GOBIN=$work CGO_ENABLED=0 "$go" install "github.com/grpc-ecosystem/grpc-health-probe@$probe_version" >&2
  mv "$work/grpcurl" "$work/grpc-health-probe" "$bin/"
fi
echo "$bin"
