#!/usr/bin/env bash
# Runs every test twice: built with AddressSanitizer and UndefinedBehaviorSanitizer (build-test),
# then built optimized without sanitizers (build-rel), where faults show that the sanitizer
# build hides (uninitialised values, lifetimes the optimizer exploits). Both runs always happen;
# the script fails when either fails. KV_TEST_JOBS sets the parallelism (default: all cores).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh" || exit 1
jobs="${KV_TEST_JOBS:-$(nproc)}"

# run <name> <build folder> <cmake options...>
run() {
  local name="$1" build="$2"
  shift 2
  echo "== $name build in $build"
  cmake -S "$root" -B "$build" -G Ninja -DKV_TESTS=ON "$@" || return 1
  cmake --build "$build" -j "$jobs" || return 1
  echo "== $name tests"
  (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

status=0
if ! run "sanitizer" "$root/build-test" -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON; then
  echo "== the sanitizer run failed"
  status=1
fi
if ! run "optimized" "$root/build-rel" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_SANITIZE=OFF; then
  echo "== the optimized run failed"
  status=1
fi
[ "$status" -eq 0 ] && echo "== both runs passed"
exit "$status"
