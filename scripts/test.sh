#!/usr/bin/env bash
# Runs every test twice: built with AddressSanitizer and UndefinedBehaviorSanitizer (build-test),
# then built optimized without sanitizers (build-rel), where faults show that the sanitizer
# build hides (uninitialised values, lifetimes the optimizer exploits). Both runs always happen;
# the script fails when either fails. KV_TEST_JOBS sets the parallelism (default: all cores; the
# whole-program tests take at most four).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh" || exit 1
jobs="${KV_TEST_JOBS:-$(nproc)}"
program_jobs=$(( jobs < 4 ? jobs : 4 ))

# run <name> <build folder> <cmake options...>
run() {
  local name="$1" build="$2"
  shift 2
  echo "== $name build in $build"
  cmake -S "$root" -B "$build" -G Ninja -DKV_TESTS=ON "$@" || return 1
  cmake --build "$build" -j "$jobs" || return 1
  echo "== $name tests"
  # The whole-program tests (label "program") come after the others, so that the others run
  # side by side without a whole-program test halting them now and then; they run four at a time,
  # each with a display, a JACK server and the program of its own.
  (cd "$build" && failed=Testing/Temporary/LastTestsFailed.log && rm -f "$failed" "$failed.first" &&
   { ctest --output-on-failure -j "$jobs" --timeout 600 -LE '^program$' 2>&1 | tee "$build/ctest-output.log"
     first="${PIPESTATUS[0]}"; [ -f "$failed" ] && mv "$failed" "$failed.first"
     ctest --output-on-failure -j "$program_jobs" --timeout 600 -L '^program$' 2>&1 | tee -a "$build/ctest-output.log"
     second="${PIPESTATUS[0]}"; [ -f "$failed.first" ] && cat "$failed.first" >> "$failed"
     [ "$first" -eq 0 ] && [ "$second" -eq 0 ]; })
}

# recap <name> <build folder>: the failed tests and their first failure lines, printed last so
# that they stand at the end of a long log.
recap() {
  local name="$1" build="$2" failed="$2/Testing/Temporary/LastTestsFailed.log"
  [ -s "$failed" ] || return 0
  echo "== $name run, failed tests:"
  cut -d: -f2- "$failed"
  grep -E ": Failure$|: error:|ERROR: AddressSanitizer|runtime error:|Expected|Which is|Value of|Actual:|\*\*\*Timeout|Subprocess" \
    "$build/ctest-output.log" 2>/dev/null | grep -v -E "^ *Start |Test +#[0-9]+: .*(Passed|Skipped)" | head -n 40
  # Where a hung test waited: its threads' stacks (testing/hang_report.cpp), the frames only.
  sed -n '/^==== .* the stacks of its threads follow$/,/^==== end of the stacks/p' "$build/ctest-output.log" 2>/dev/null |
    grep -v -E "__sanitizer_print_stack_trace|PrintOwnStack|OnReportSignal|OnStackSignal|libc\.so\.6\+0x3c0|testing::|__libc_start|_start \(|clone3|start_thread" |
    sed -E 's/^ *(#[0-9]+) 0x[0-9a-f]+ in /\1 /' | head -n 80
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# shed <build folder>: on a CI machine, once a run's tests are done, its binaries and objects go
# (its logs stay for the recap), so that the two builds never need the disk at once.
shed() {
  [ "${CI:-}" = "true" ] || return 0
  rm -rf "$1/bin" "$1/lib"
  find "$1" -type f \( -name '*.o' -o -name '*.a' -o -name '*.so' \) -delete
  df -h "$root" | tail -n 1
}

[ "${CI:-}" = "true" ] && df -h "$root" | tail -n 1
status=0
sanitizer=0
optimized=0
# Line tables only: enough for file and line in sanitizer reports and stack traces, while full
# debug info in every statically linked test binary would fill a CI machine's disk.
run "sanitizer" "$root/build-test" -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON \
  "-DCMAKE_CXX_FLAGS_DEBUG=-g1" "-DCMAKE_C_FLAGS_DEBUG=-g1" || sanitizer=1
shed "$root/build-test"
run "optimized" "$root/build-rel" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_SANITIZE=OFF \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" || optimized=1
if [ "$sanitizer" -ne 0 ]; then
  recap "sanitizer" "$root/build-test"
  echo "== the sanitizer run failed"
  status=1
fi
if [ "$optimized" -ne 0 ]; then
  recap "optimized" "$root/build-rel"
  echo "== the optimized run failed"
  status=1
fi
[ "$status" -eq 0 ] && echo "== both runs passed"
exit "$status"
