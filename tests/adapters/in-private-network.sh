#!/usr/bin/env bash
# Runs a command in a new, empty network namespace; exit 77 (skipped) where that is not allowed.
if ! unshare -n true 2>/dev/null; then
  echo "skipped: cannot create a network namespace (needs root)"
  exit 77
fi
exec unshare -n "$@"
