#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
#   tools/run-tests.sh            sanitizer build in build-asan/, all tests
#   tools/run-tests.sh thread     ThreadSanitizer build in build-tsan/, all tests
#   extra arguments go to ctest (for example -R Thread)
# The tests run in a network namespace of their own that holds only the
# loopback interface, so that nothing they do can reach another machine
# (`unshare -n` as root, `unshare -rn` otherwise). Where neither is allowed
# the script says so and runs them in the machine's own network.
# QEL_JOBS sets the number of parallel jobs (default: the processor count).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=address
if [ "${1:-}" = "thread" ]; then mode=thread; shift; fi
if [ "$mode" = thread ]; then dir=build-tsan; san=thread; else dir=build-asan; san=address,undefined; fi
jobs=${QEL_JOBS:-$(nproc)}

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_SANITIZE="$san" \
  -DQEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Runs the command in a new network namespace whose loopback is up.
isolated() {
  local up='ip link set lo up && exec "$@"'
  if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
    unshare -n sh -c "$up" sh "$@"
  elif unshare -rn true 2>/dev/null; then
    unshare -rn sh -c "$up" sh "$@"
  else
    echo "run-tests: no network namespace can be made here (unshare -n and unshare -rn are refused):" \
      "the tests run in the machine's own network" >&2
    "$@"
  fi
}

isolated ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
