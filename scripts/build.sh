#!/usr/bin/env bash
# Configures and builds Tessnap in the given folder (default: build).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$top/build"}
shift || true
cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSNAP_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
