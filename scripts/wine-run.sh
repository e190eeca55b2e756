#!/usr/bin/env bash
# Runs a program of the Windows build under Wine (Debian's wine64), in a Wine prefix of the build's own.
#
#   scripts/wine-run.sh --prefix DIR [--own-server] [--private-network | --offline] PROGRAM.exe [ARGS...]
#   scripts/wine-run.sh --prefix DIR --prepare        only make the prefix (the test command does it ahead)
#
# Wine opens files and asks the network (adapter list, ICMP echo) through its wineserver and the service
# processes that the server starts, so they see the namespaces the server was started in. A run in
# namespaces of its own (a read-only folder mounted over its working folder, a private network) takes
# --own-server: a wineserver of its own, started inside them, on a hard-linked copy of the prefix (Wine
# keys its server by the prefix), which is removed after the run.
# --private-network runs the program in a network namespace of its own with loopback up (exit 77 where
# the machine cannot make one); it implies --own-server. --offline does the same with loopback down, for
# tests that must need no network at all; where no namespace can be made they run without one.
set -u
prefix=
private=no
own=no
prepare=no
while [ $# -gt 0 ]; do
  case $1 in
    --prefix) prefix=$2; shift 2 ;;
    --own-server) own=yes; shift ;;
    --private-network) private=yes; own=yes; shift ;;
    --offline) private=offline; own=yes; shift ;;
    --prepare) prepare=yes; shift ;;
    *) break ;;
  esac
done
[ -n "$prefix" ] && { [ $# -gt 0 ] || [ $prepare = yes ]; } || { echo "usage: $0 --prefix DIR [--private-network] PROGRAM [ARGS...]" >&2; exit 2; }
command -v wine >/dev/null || { echo "wine is not installed: skipped"; exit 77; }

export WINEDEBUG=${WINEDEBUG:--all}
# No browser or .NET installers, no menu entries, no display: a console program needs none of them.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

# The first run makes the prefix (some seconds); parallel tests wait for it.
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -f "$prefix/.vexo-ready" ]; then
    rm -rf "$prefix"
    WINEPREFIX=$prefix wineboot -i >/dev/null 2>&1 && WINEPREFIX=$prefix wineserver -w && touch "$prefix/.vexo-ready"
  fi
) 9>"$prefix.lock"
[ -f "$prefix/.vexo-ready" ] || { echo "the Wine prefix $prefix could not be made" >&2; exit 1; }
[ $prepare = no ] || exit 0

if [ $own = no ]; then
  export WINEPREFIX=$prefix
  exec wine "$@"
fi

if [ $private != no ] && [ -z "${VEXO_PRIVATE_NETWORK:-}" ]; then
  if unshare -n true 2>/dev/null; then
    option=--private-network
    [ $private = offline ] && option=--offline
    VEXO_PRIVATE_NETWORK=1 exec unshare -n "$0" --prefix "$prefix" $option "$@"
  fi
  if [ $private = yes ]; then
    echo "cannot create a private network namespace here: skipped"
    exit 77
  fi
  echo "cannot create a private network namespace here: run without one" >&2
fi
if [ $private = yes ]; then
  ip link set lo up || { echo "cannot bring loopback up: skipped"; exit 77; }
fi
run_prefix=$(mktemp -d "${TMPDIR:-/tmp}/vexolift-wine-ns-XXXXXX")
cleanup() {
  WINEPREFIX=$run_prefix/prefix wineserver -k >/dev/null 2>&1
  rm -rf "$run_prefix"
}
trap cleanup EXIT
# The prefix's own server may be saving its registry (a temporary file that is renamed) while we copy: a
# file that vanished under cp is no fault, as long as the registry itself is there.
cp -al "$prefix" "$run_prefix/prefix" 2>/dev/null
[ -f "$run_prefix/prefix/system.reg" ] || { echo "cannot copy the Wine prefix $prefix" >&2; exit 1; }
# The registry files are copied, not linked: a server that writes one must never touch the shared prefix,
# whose registry other runs are reading (a torn system.reg leaves Wine without its network services).
for reg in "$prefix"/*.reg; do
  rm -f "$run_prefix/prefix/${reg##*/}" && cp "$reg" "$run_prefix/prefix/"
done
export WINEPREFIX=$run_prefix/prefix
wine "$@"
