#!/bin/sh
# Runs a test program in a network namespace of its own with loopback up; exits 77 (skipped) where
# the machine cannot make one.
#   in-private-network.sh [--offline] PROGRAM [ARGS...]
# --offline leaves the namespace without any network, loopback down: for tests that must need none.
# Where no namespace can be made they run as they are, since they need no network anyway.
offline=no
if [ "$1" = --offline ]; then
  offline=yes
  shift
fi
if [ -z "$VEXO_PRIVATE_NETWORK" ]; then
  if ! unshare -n true 2>/dev/null; then
    if [ $offline = yes ]; then
      echo "cannot create a private network namespace here: run without one" >&2
      exec "$@"
    fi
    echo "cannot create a private network namespace here: skipped"
    exit 77
  fi
  if [ $offline = yes ]; then
    VEXO_PRIVATE_NETWORK=1 exec unshare -n "$0" --offline "$@"
  fi
  VEXO_PRIVATE_NETWORK=1 exec unshare -n "$0" "$@"
fi
if [ $offline = yes ]; then
  exec "$@"
fi
if ! ip link set lo up; then
  echo "cannot bring loopback up: skipped"
  exit 77
fi
exec "$@"
