#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
#   tools/run-tests.sh            sanitizer build in build-asan/, all tests
#   tools/run-tests.sh thread     ThreadSanitizer build in build-tsan/, all tests
#   extra arguments go to ctest (for example -R Thread)
set -euo pipefail
cd "$(dirname "$0")/.."

mode=address
if [ "${1:-}" = "thread" ]; then mode=thread; shift; fi
if [ "$mode" = thread ]; then dir=build-tsan; san=thread; else dir=build-asan; san=address,undefined; fi
jobs=$(nproc)

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_SANITIZE="$san" \
  -DQEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
