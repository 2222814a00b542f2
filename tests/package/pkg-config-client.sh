#!/bin/sh
# Builds the client with the flags pkg-config gives for an installed prefix, and runs it.
# Usage: pkg-config-client.sh <prefix> <main.cpp> <output> <c++ compiler> [extra flags]
set -eu
prefix=$1 source=$2 output=$3 cxx=$4 extra=${5:-}
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046,SC2086
"$cxx" $extra -o "$output" "$source" $(pkg-config --cflags --libs QuorvelCppRuntime)
cd "$(dirname "$output")"
"$output"
