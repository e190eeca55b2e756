#!/usr/bin/env bash
# Runs the flash-loader benchmark: bench/flash/run.sh [BUILD-DIR] [--runs=N] [srec|pof|bin ...] [MiB ...]
# (default: build, one run of each kind with 1 and 4 MiB).
#
# The benchmark and the camsim it starts share one processor: across two processors each reply
# wakes the other side through an idle processor, and exchange times jump between about 10 and
# 80 microseconds from run to run, which would drown the program's own cost.
set -euo pipefail
build=${1:-build}
shift || true
exec taskset -c 0 "$build/bin/bench_flash" "$@"
