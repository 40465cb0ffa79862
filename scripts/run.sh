#!/usr/bin/env bash
# Builds everything optimized (no sanitizers) and starts the sequencer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
build="$root/build-release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
if [ -x "$build/bin/zarvost" ]; then
  exec "$build/bin/zarvost" "$@"
fi
echo "Built everything in $build. The program zarvost does not exist yet; only its libraries were built."
