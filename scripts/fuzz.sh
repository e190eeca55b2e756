#!/usr/bin/env bash
# Runs every fuzz target for SECONDS (default 60) each, with AddressSanitizer and UndefinedBehaviorSanitizer,
# starting from its corpus in tests/fuzz/corpus. Fails on any finding; the input that found it is left in
# build-fuzz/findings/TARGET/ to be fixed and then added to the corpus. New inputs that grow coverage go to
# build-fuzz/grown/TARGET/, not into the repository.
#
#   scripts/fuzz.sh [SECONDS [TARGET...]]      (default: every target)
#
# The command-line target starts the front end, which looks for cameras: it runs in an empty network
# namespace (needs root), so no fuzz input can ever reach a real network.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}
case $seconds in ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS [TARGET...]]" >&2; exit 2 ;; esac
shift $(( $# > 0 ? 1 : 0 ))

scripts/install-deps.sh clang libclang-rt-14-dev
build=$root/build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXO_FUZZ=ON \
    -DVEXO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target fuzz_targets

targets=${*:-$(cd "$build/bin" && ls fuzz_* | sed 's/^fuzz_//')}
status=0
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in $targets; do
  grown=$build/grown/$target findings=$build/findings/$target
  mkdir -p "$grown" "$findings"
  runner=()
  [ "$target" = command_line ] && runner=(tests/shared/in-private-network.sh)
  echo "== $target: ${seconds} s"
  if ! "${runner[@]}" "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$findings/" -print_final_stats=1 "$grown" "tests/fuzz/corpus/$target" \
        > "$build/fuzz-$target.log" 2>&1; then
    echo "FINDING in $target: see $build/fuzz-$target.log and $findings/" >&2
    tail -n 30 "$build/fuzz-$target.log" >&2
    status=1
  else
    grep -E "^stat::(number_of_executed_units|new_units_added)" "$build/fuzz-$target.log" | tr '\n' ' '; echo
  fi
done
exit $status
