#!/usr/bin/env bash
# The test command: installs what is missing, builds a plain and a sanitizer build and runs every test in
# both, then builds the transport library with ThreadSanitizer and runs its tests; exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
status=0
run_variant() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600) || status=1
}

echo "== plain build =="
run_variant build
echo "== AddressSanitizer and UndefinedBehaviorSanitizer build =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_variant build-asan -DVEXO_SANITIZE=ON -DVEXO_BUILD_BENCH=OFF
echo "== ThreadSanitizer build of the transport library =="
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_variant build-tsan -DVEXO_TSAN=ON -DVEXO_BUILD_BENCH=OFF

exit $status
