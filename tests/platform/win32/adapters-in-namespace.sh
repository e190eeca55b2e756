#!/usr/bin/env bash
# Runs the Windows adapter-list test under Wine in a network namespace with a veth pair:
#   adapters-in-namespace.sh WINE_RUN_AND_OPTIONS... -- TEST_PROGRAM
# veth0 02:00:00:00:33:01 with 10.3.3.3/24; veth1 02:00:00:00:33:02 with 10.4.4.4/16, then 10.5.5.5/8.
set -u
runner=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do runner+=("$1"); shift; done
shift
if [ -z "${VEXO_ADAPTER_NAMESPACE:-}" ]; then
  unshare -n true 2>/dev/null || { echo "cannot create a private network namespace here: skipped"; exit 77; }
  VEXO_ADAPTER_NAMESPACE=1 exec unshare -n "$0" "${runner[@]}" -- "$@"
fi
set -e
ip link set lo up
ip link add veth0 type veth peer name veth1
ip link set veth0 address 02:00:00:00:33:01
ip link set veth1 address 02:00:00:00:33:02
ip addr add 10.3.3.3/24 dev veth0
ip addr add 10.4.4.4/16 dev veth1
ip addr add 10.5.5.5/8 dev veth1
ip link set veth0 up
ip link set veth1 up
set +e
# Already in a namespace of our own: the runner only starts a wineserver inside it.
VEXO_PRIVATE_NETWORK=1 "${runner[@]}" --private-network "$@"
