#!/usr/bin/env bash
# The test command: installs what is missing, builds a plain and a sanitizer build and runs every test in
# both, builds the transport library and the threaded code with ThreadSanitizer and runs their tests, builds
# both Windows widths with MinGW-w64 and runs their tests under Wine, and exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
status=0
run_variant() {
  local dir=$1; shift
  local ctest_args=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do ctest_args+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 "${ctest_args[@]}") || status=1
}

echo "== plain build =="
run_variant build
echo "== AddressSanitizer and UndefinedBehaviorSanitizer build =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_variant build-asan -- -DVEXO_SANITIZE=ON -DVEXO_BUILD_BENCH=OFF
echo "== ThreadSanitizer build of the transport library and the threaded code =="
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_variant build-tsan -- -DVEXO_TSAN=ON -DVEXO_BUILD_BENCH=OFF

# The Windows builds: both widths, their tests under Wine (the lab test against the plain build's
# camsim). Without the 32-bit Wine the i686 build is built and its DLLs checked, not run.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v i686-w64-mingw32-g++-posix >/dev/null &&
   command -v wine >/dev/null; then
  echo "== Windows x86_64 build, tests under Wine =="
  run_variant build-win64 -- -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake \
    -DVEXO_CAMSIM="$root/build/bin/camsim"
  echo "== Windows i686 build =="
  i686_tests=()
  if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
    echo "(no wine32 here: only the checks that need no Wine)"
    i686_tests=(-L host)
  fi
  run_variant build-win32 "${i686_tests[@]}" -- -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake \
    -DVEXO_CAMSIM="$root/build/bin/camsim"
else
  echo "== no MinGW-w64 or Wine: the Windows builds are left out =="
  status=1
fi

exit $status
