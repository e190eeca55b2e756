#!/usr/bin/env bash
# Runs the discovery benchmark in a private network namespace with one adapter and no camera.
set -euo pipefail
build=${1:-build}
bin=$(cd "$build/bin" && pwd)/bench_discovery
exec unshare -n bash -c "
  set -e
  ip link set lo up
  ip link add benchA type veth peer name benchB
  ip addr add 10.213.0.1/24 dev benchA
  ip link set benchA up; ip link set benchB up
  '$bin' 20
"
