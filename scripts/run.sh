#!/usr/bin/env bash
# Builds everything optimized (no sanitizers) and starts a program: the sequencer by default, or
# the one named first (zarvost, postharbor, jnk, jnkquarto), with the arguments that follow.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
build="$root/build-release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
program=zarvost
case "${1:-}" in
  zarvost|postharbor|jnk|jnkquarto) program="$1"; shift ;;
esac
if [ -x "$build/bin/$program" ]; then
  exec "$build/bin/$program" "$@"
fi
echo "Built everything in $build. The program $program does not exist yet; only its libraries were built."
