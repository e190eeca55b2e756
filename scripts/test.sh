#!/usr/bin/env bash
# The test command: installs what is missing, builds a plain and a sanitizer build and runs every test in
# both, builds the transport library and the threaded code with ThreadSanitizer and runs their tests, builds
# both Windows widths with MinGW-w64 and runs their tests under Wine, and exits non-zero on any failure.
#
# The five builds run one after another in the background, each after the first at the lowest priority,
# while the tests of the build before run in the foreground: most lab tests wait (for the program's
# fixed pauses, for emulated cameras to reboot), and the compiler takes the processor time they leave.
# Each build's tests run in two groups: the checks (unit, fuzz replays, package, and the "net" tests, whose
# scripted peers answer within the program's 200 ms tries) on as many processors as the machine has, then
# the tests in labs and private networks (labels e2e and netns; each makes namespaces of its own) several at
# a time; VEXO_LAB_JOBS sets how many (default 8 in the plain build, fewer in the others). Every phase's
# output is kept in build-logs/ and shown when the phase ends; the last lines give each phase's start, end
# and wall time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

jobs=$(nproc 2>/dev/null || echo 2)
lab_labels='^(e2e|netns)$'
logs=$root/build-logs
rm -rf "$logs"
mkdir -p "$logs"
start=$(date +%s)
load_at_start=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo "?")

now() { echo $(( $(date +%s) - start )); }
# Sets cpu to the processor seconds (user and system) of this shell's children that have ended. ("times" in
# a pipe or in $(...) would count the children of that subshell: none.)
child_cpu() {
  local file=$logs/times.$BASHPID
  times >"$file"
  cpu=$(awk 'END { t = 0; for (i = 1; i <= 2; i++) { split($i, a, "m"); t += a[1] * 60 + a[2] } printf "%d", t }' "$file") || cpu=0
}
# Phase records: "name|start|end|processor seconds" lines, written by whichever process ran the phase.
record() { echo "$1|$2|$3|${4:-}" >>"$logs/phases"; }
# Waits until a file exists (written when a background phase ends); with a process id, gives up when that
# process ended without writing it.
wait_for() {
  while [ ! -e "$1" ]; do
    if [ -n "${2:-}" ] && ! kill -0 "$2" 2>/dev/null; then
      [ -e "$1" ] || { echo "test.sh: $1 never came: a background phase died" >&2; return 1; }
    fi
    sleep 1
  done
}

# The tool chain first, the rest (lab tools, MinGW-w64, Wine) while the first build runs.
t=$(now)
scripts/install-deps.sh --build
( s=$(now); rc=0; scripts/install-deps.sh >"$logs/install.log" 2>&1 || rc=$?
  record install "$s" "$(now)"; echo $rc >"$logs/install.status" ) &
record "install (tool chain)" "$t" "$(now)"

have_windows() {
  command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v i686-w64-mingw32-g++-posix >/dev/null &&
    command -v wine >/dev/null
}
have_wine32() { dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; }

# The builds. The plain one is the build a developer makes (benchmarks included) and is what the package is
# made from; its test programs keep line tables only (-g1), all a failing test's backtrace needs, which saves
# a third of their compile time. The fuzz targets' replays are built and run once, in the sanitizer build,
# where a replay finds the most. The sanitizer builds compile at -O1, the level their authors recommend, which
# under their instrumentation takes half the time of -O2; the builds that only check keep line tables (-g1),
# all a sanitizer's report or a backtrace needs, instead of full debugging information.
variants=(plain asan tsan win64 win32)
declare -A dir title
dir=([plain]=build [asan]=build-asan [tsan]=build-tsan [win64]=build-win64 [win32]=build-win32)
title=([plain]="plain" [asan]="AddressSanitizer and UndefinedBehaviorSanitizer"
       [tsan]="ThreadSanitizer (the transport library and the threaded code)"
       [win64]="Windows x86_64 (tests under Wine)" [win32]="Windows i686 (tests under Wine)")
wine_prefix=$root/build-wine/prefix
build_variant() {
  local v=$1 s rc=0 args=()
  case $v in
    plain) args=(-DVEXO_FUZZ_REPLAYS=OFF -DVEXO_TEST_COMPILE_OPTIONS=-g1) ;;
    asan) args=(-DVEXO_SANITIZE=ON -DVEXO_BUILD_BENCH=OFF) ;;
    tsan) args=(-DVEXO_TSAN=ON -DVEXO_BUILD_BENCH=OFF) ;;
    win64) args=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake) ;;
    win32) args=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake) ;;
  esac
  local flags=
  case $v in
    asan|tsan) flags="-O1 -g1 -DNDEBUG" ;;
    win*) flags="-O2 -g1 -DNDEBUG"
          args+=(-DVEXO_CAMSIM="$root/build/bin/camsim" -DVEXO_WINE_PREFIX="$wine_prefix") ;;
  esac
  [ -z "$flags" ] || args+=("-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags")
  s=$(now)
  local cpu cpu0; child_cpu; cpu0=$cpu
  {
    cmake -S . -B "${dir[$v]}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${args[@]}" >/dev/null &&
      cmake --build "${dir[$v]}" -j "$jobs"
  } >"$logs/$v.build.log" 2>&1 || rc=$?
  child_cpu
  record "$v build" "$s" "$(now)" $((cpu - cpu0))
  echo $rc >"$logs/$v.build.status"
}

# The builder: the plain build at normal priority (nothing else runs yet), then the others at the lowest, so
# that the tests running meanwhile keep their timing.
(
  build_variant plain
  renice -n 19 -p $BASHPID >/dev/null || true
  # The Windows tests' Wine prefix is made once, for both widths, while the other builds run.
  ( wait_for "$logs/install.status"
    if have_windows; then
      s=$(now); scripts/wine-run.sh --prefix "$wine_prefix" --prepare >"$logs/wine-prefix.log" 2>&1 || true
      record "Wine prefix" "$s" "$(now)"
    fi
    touch "$logs/wine-prefix.done" ) &
  for v in asan tsan win64 win32; do
    if [ "${v#win}" != "$v" ]; then
      wait_for "$logs/install.status"
      if ! have_windows; then echo skipped >"$logs/$v.build.status"; continue; fi
    fi
    build_variant $v
  done
  wait
) &
builder=$!

status=0
total_passed=0 total_failed=0 total_skipped=0
# Runs one group of a build's tests and shows its output; adds its counts to the totals.
run_group() {
  local v=$1 group=$2 parallel=$3; shift 3
  local log=$logs/$v.${group%% *}.log s rc=0
  s=$(now)
  # A test that fails is run once more, so that one slow moment of a loaded machine does not stop a landing;
  # every test that needed the second run is named at the end all the same.
  (cd "$root/${dir[$v]}" && ctest --output-on-failure --timeout 600 --repeat until-pass:2 -j "$parallel" "$@") \
    >"$log" 2>&1 || rc=$?
  record "$v tests: $group" "$s" "$(now)"
  echo "-- ${title[$v]}: $group"
  cat "$log"
  [ $rc -eq 0 ] || status=1
  # CI may show only the end of this output: the names of failed tests are said again there.
  sed -n '/^The following tests FAILED:/,/^Errors while running/p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' |
    sed "s/^[[:space:]]*/$v $group: /" >>"$logs/failed-tests" || true
  grep -E 'Test +#[0-9]+: .*\*\*\*' "$log" | sed -E "s/^.*Test +#[0-9]+: ([^ ]+).*\*\*\*([A-Za-z]+).*/$v $group: \1 (\2)/" |
    sort -u >>"$logs/failed-once" || true
  local line failed total skipped
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
  if [ -n "$line" ]; then
    failed=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
    skipped=$(grep -cE '\(Skipped\)$' "$log" || true)
    total_failed=$((total_failed + failed))
    total_skipped=$((total_skipped + skipped))
    total_passed=$((total_passed + total - failed - skipped))
  fi
}

for v in "${variants[@]}"; do
  wait_for "$logs/$v.build.status" "$builder"
  echo "== ${title[$v]} =="
  build_status=$(cat "$logs/$v.build.status")
  if [ "$build_status" = skipped ]; then
    echo "no MinGW-w64 or Wine: the Windows builds are left out"
    status=1
    continue
  fi
  # The build's output, less its progress lines: what the compiler said, and any failure.
  grep -vE '^\[[0-9]+/[0-9]+\] ' "$logs/$v.build.log" || true
  if [ "$build_status" != 0 ]; then
    echo "the $v build failed (exit $build_status): its tests are not run"
    status=1
    continue
  fi
  # The lab tests and the Windows tests need what the background install brings.
  if [ ! -e "$logs/install.status" ]; then
    s=$(now); wait_for "$logs/install.status"; record "waiting for the install" "$s" "$(now)"
  fi
  if [ "$v" = plain ]; then
    echo "-- installed in the background:"; cat "$logs/install.log"
    [ "$(cat "$logs/install.status")" = 0 ] || { echo "the install failed"; status=1; }
  fi
  # Tests of the same name ran in the plain build: their times let ctest start the longest first.
  if [ "$v" != plain ] && [ -f build/Testing/Temporary/CTestCostData.txt ]; then
    mkdir -p "${dir[$v]}/Testing/Temporary"
    cp build/Testing/Temporary/CTestCostData.txt "${dir[$v]}/Testing/Temporary/"
  fi
  selection=()
  case $v in
    asan) export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ;;
    tsan) unset ASAN_OPTIONS UBSAN_OPTIONS; export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ;;
    win64) unset TSAN_OPTIONS; wait_for "$logs/wine-prefix.done" ;;
    win32)
      wait_for "$logs/wine-prefix.done"
      # Without the 32-bit Wine the i686 build is built and its DLLs checked, not run.
      if ! have_wine32; then echo "(no wine32 here: only the checks that need no Wine)"; selection=(-L host); fi ;;
  esac
  run_group "$v" checks "$jobs" -LE "$lab_labels" "${selection[@]}"
  # Under the sanitizers and Wine the programs take more of the processor: fewer labs at a time.
  case $v in plain) lab_jobs=8 ;; asan) lab_jobs=6 ;; *) lab_jobs=4 ;; esac
  run_group "$v" "labs" "${VEXO_LAB_JOBS:-$lab_jobs}" -L "$lab_labels" "${selection[@]}"
done
wait "$builder" || true
wait

end=$(now)
record "whole command" 0 "$end"
echo "== times (load at start: $load_at_start; at the end: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo "?")) =="
# Phases overlap (a build runs beside the tests of the build before); builds give their processor time too.
printf '%-48s %7s %7s %7s %8s\n' phase start end wall cpu
sort -t'|' -k2,2n -k3,3n "$logs/phases" | while IFS='|' read -r name s e cpu; do
  printf '%-48s %4d:%02d %4d:%02d %6ds %7s\n' "$name" $((s / 60)) $((s % 60)) $((e / 60)) $((e % 60)) $((e - s)) \
    "${cpu:+${cpu}s}"
done
if [ -s "$logs/failed-once" ]; then echo "failed at least once (see its output above):"; sed 's/^/  /' "$logs/failed-once"; fi
if [ -s "$logs/failed-tests" ]; then echo "failed:"; sed 's/^/  /' "$logs/failed-tests"; fi
echo "tests: $total_passed passed, $total_failed failed, $total_skipped skipped"
exit $status
