#!/bin/sh
# Runs a test program in a network namespace of its own with loopback up; exits 77 (skipped) where
# the machine cannot make one.
if [ -z "$VEXO_PRIVATE_NETWORK" ]; then
  if ! unshare -n true 2>/dev/null; then
    echo "cannot create a private network namespace here: skipped"
    exit 77
  fi
  VEXO_PRIVATE_NETWORK=1 exec unshare -n "$0" "$@"
fi
if ! ip link set lo up; then
  echo "cannot bring loopback up: skipped"
  exit 77
fi
exec "$@"
