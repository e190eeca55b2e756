#!/usr/bin/env bash
# The lab: a private network of namespaces with emulated cameras (camsim) and a host side to run a program in.
#
#   scripts/lab.sh run  [OPTIONS] -- COMMAND [ARGS...]   bring a lab up, run COMMAND in the host namespace, tear down
#   scripts/lab.sh up   [OPTIONS]                        bring a lab up and print its variables (NAME=VALUE lines)
#   scripts/lab.sh exec STATE_DIR -- COMMAND [ARGS...]   run COMMAND in the host namespace of a lab that is up
#   scripts/lab.sh down STATE_DIR                        tear down exactly what "up" created
#
# OPTIONS
#   --config FILE     camsim configuration (see camsim/README.md); default: one camera
#   --adapters N      host adapters, 1 or 2 (eth0 and eth1); default 1
#   --host-ip0 CIDR   address of host adapter eth0; default 10.77.1.1/24
#   --host-ip1 CIDR   address of host adapter eth1; default 10.77.2.1/24
#   --same-segment    with 2 adapters: eth0 and eth1 on one network, so every camera answers on both
#   --bare-adapter    one more Ethernet adapter, eth9, up but without an IPv4 address
#   --mtu N           MTU of every link (9000 for jumbo frames); default 1500
#   --camsim PATH     camsim binary; default $CAMSIM or build/bin/camsim
#   --state DIR       where the lab keeps its state; default a new /tmp/vxlab.XXXXXX
#   --owner PID       tear the lab down when process PID ends ("up" only)
#   --quiet           print nothing but errors and the variables
#
# Topology: a switch namespace with one bridge per host adapter; the host namespace holds eth0 (and eth1) and
# routes multicast (224.0.0.0/4) by eth0;
# every camera gets a namespace of its own whose eth0 hangs on the bridge of its "segment". All names carry
# the lab's own id (the pid of "up" and a random part), so parallel labs never meet, and "down" removes only
# what this lab recorded.
#
# COMMAND sees CAMSIM_CONTROL (the control socket), CAMSIM (the binary), VEXO_LAB_DIR and VEXO_LAB_HOSTNS.
set -Eeuo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
self="$root/scripts/lab.sh"

die() { echo "lab: $*" >&2; exit 2; }
say() { [ -n "${quiet:-}" ] || echo "lab: $*" >&2; }

default_config() {
    cat <<'CFG'
[camera]
name = cam1
mac = 00:30:53:00:00:01
ip = 10.77.1.20
mask = 255.255.255.0
reboot_ms = 1000
programming_ms = 300
CFG
}

# A process that has ended but was not reaped (its parent is gone) counts as ended.
alive() { [ -r "/proc/$1/status" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }

down() {
    local dir=$1
    [ -d "$dir" ] || return 0
    [ -f "$dir/lab.id" ] || { echo "lab: $dir is not a lab state folder" >&2; return 1; }
    local pid
    if [ -f "$dir/watch.pid" ]; then
        pid=$(cat "$dir/watch.pid")
        [ "$pid" = "${LAB_WATCHER_SELF:-}" ] || kill "$pid" 2>/dev/null || true
    fi
    if [ -f "$dir/camsim.pid" ]; then
        pid=$(cat "$dir/camsim.pid")
        if alive "$pid"; then
            kill -TERM "$pid" 2>/dev/null || true
            for _ in $(seq 50); do alive "$pid" || break; sleep 0.02; done
            kill -KILL "$pid" 2>/dev/null || true
        fi
    fi
    if [ -f "$dir/namespaces" ]; then
        local ns
        while read -r ns; do
            [ -n "$ns" ] && ip netns del "$ns" 2>/dev/null || true
        done < "$dir/namespaces"
    fi
    rm -rf "$dir"
}

host_exec() {
    local dir=$1; shift
    local hostns
    hostns=$(cat "$dir/hostns")
    ip netns exec "$hostns" env CAMSIM_CONTROL="$dir/camsim.sock" CAMSIM="$(cat "$dir/camsim.path")" \
        VEXO_LAB_DIR="$dir" VEXO_LAB_HOSTNS="$hostns" "$@"
}

up() {
    local config="" adapters=1 ip0=10.77.1.1/24 ip1=10.77.2.1/24 camsim="${CAMSIM:-$root/build/bin/camsim}"
    local dir="" owner="" same="" bare="" mtu=1500
    while [ $# -gt 0 ]; do
        case $1 in
            --config) config=$2; shift 2 ;;
            --adapters) adapters=$2; shift 2 ;;
            --host-ip0) ip0=$2; shift 2 ;;
            --host-ip1) ip1=$2; shift 2 ;;
            --camsim) camsim=$2; shift 2 ;;
            --state) dir=$2; shift 2 ;;
            --owner) owner=$2; shift 2 ;;
            --same-segment) same=1; shift ;;
            --bare-adapter) bare=1; shift ;;
            --mtu) mtu=$2; shift 2 ;;
            --quiet) quiet=1; shift ;;
            *) die "unknown option $1" ;;
        esac
    done
    [ "$(id -u)" -eq 0 ] || die "needs root (network namespaces)"
    command -v ip >/dev/null || die "needs iproute2 (scripts/install-deps.sh)"
    [ -x "$camsim" ] || die "no camsim binary at $camsim (build first)"
    [ "$adapters" = 1 ] || [ "$adapters" = 2 ] || die "--adapters is 1 or 2"
    [ -z "$config" ] || [ -r "$config" ] || die "cannot read $config"
    case $mtu in ''|*[!0-9]*) die "--mtu is a number" ;; esac

    if [ -z "$dir" ]; then dir=$(mktemp -d /tmp/vxlab.XXXXXX); else mkdir -p "$dir"; fi
    # The id names the lab's namespaces. This process ends once the lab is up and its pid can come back for
    # another lab while this one lives (pids wrap soon on a busy machine), so a random part goes with it.
    local id
    while :; do
        id="${$}x${RANDOM}"
        compgen -G "/run/netns/vxl${id}?*" > /dev/null || break
    done
    echo "$id" > "$dir/lab.id"
    : > "$dir/namespaces"
    echo "$camsim" > "$dir/camsim.path"
    # From here on a failure tears down whatever was made.
    trap 'down "$dir"; exit 1' ERR INT TERM

    local sw="vxl${id}s" host="vxl${id}h"
    echo "$host" > "$dir/hostns"
    # Recorded once made: a name that another lab holds must never be torn down by this one's failure.
    mkns() { ip netns add "$1"; echo "$1" >> "$dir/namespaces"; ip -n "$1" link set lo up; }
    mkns "$sw"
    mkns "$host"
    local seg
    for seg in $(seq 0 $((adapters - 1))); do
        # Without snooping the bridge floods multicast to every port, as a plain switch does.
        ip -n "$sw" link add "br$seg" type bridge mcast_snooping 0
        ip -n "$sw" link set "br$seg" up
        ip -n "$sw" link add "h$seg" mtu "$mtu" type veth peer name "eth$seg" mtu "$mtu" netns "$host"
        local bridge="br$seg"
        [ -n "$same" ] && bridge=br0
        ip -n "$sw" link set "h$seg" master "$bridge" up
        local cidr=$ip0
        [ "$seg" = 1 ] && cidr=$ip1
        ip -n "$host" addr add "$cidr" dev "eth$seg"
        ip -n "$host" link set "eth$seg" up
    done

    # The host namespace has no default route, so joining a group "on any interface" would fail: multicast
    # goes by eth0, the adapter that carries the cameras' streams.
    ip -n "$host" route add 224.0.0.0/4 dev eth0

    if [ -n "$same" ]; then
        # A host with two cards on one network answers ARP only on the card that owns the address;
        # otherwise a camera's answer to one card may arrive on the other.
        ip netns exec "$host" sysctl -qw net.ipv4.conf.all.arp_ignore=1 net.ipv4.conf.all.arp_announce=2
    fi

    if [ -n "$bare" ]; then
        # Its peer hangs on no bridge: an Ethernet adapter that is up but has no IPv4 address and no network.
        ip -n "$sw" link add hx type veth peer name eth9 netns "$host"
        ip -n "$sw" link set hx up
        ip -n "$host" link set eth9 up
    fi

    # One namespace per camera; camsim sets each camera's address and link itself.
    local runtime="$dir/camsim.conf" n=0
    { if [ -n "$config" ]; then cat "$config"; else default_config; fi; } > "$dir/camsim.source.conf"
    local segments
    segments=$(awk '/^[ \t]*\[camera\][ \t]*$/ { n++; seg[n] = 0 }
                    /^[ \t]*segment[ \t]*=/ { v = $0; sub(/^[^=]*=[ \t]*/, "", v); seg[n] = v + 0 }
                    END { for (i = 1; i <= n; i++) print seg[i] }' "$dir/camsim.source.conf")
    for seg in $segments; do
        n=$((n + 1))
        [ "$seg" -lt "$adapters" ] || die "camera $n is on segment $seg, but the lab has $adapters adapter(s)"
        mkns "vxl${id}c$n"
        ip -n "$sw" link add "c$n" mtu "$mtu" type veth peer name eth0 mtu "$mtu" netns "vxl${id}c$n"
        ip -n "$sw" link set "c$n" master "br$seg" up
    done
    [ "$n" -gt 0 ] || die "the configuration has no [camera] section"
    awk -v id="$id" '{ print }
         /^[ \t]*\[camera\][ \t]*$/ { n++; print "netns = vxl" id "c" n; print "interface = eth0" }' \
        "$dir/camsim.source.conf" > "$runtime"

    # camsim outlives this script: its own session, its pid recorded for "down".
    setsid "$camsim" run --config "$runtime" --control "$dir/camsim.sock" --log "$dir/camsim.jsonl" \
        > "$dir/camsim.out" 2>&1 < /dev/null &
    echo $! > "$dir/camsim.pid"
    local waited=0
    until grep -q "camsim: ready" "$dir/camsim.out" 2>/dev/null; do
        if ! alive "$(cat "$dir/camsim.pid")"; then
            echo "lab: camsim did not start:" >&2
            cat "$dir/camsim.out" >&2
            down "$dir"
            exit 1
        fi
        waited=$((waited + 1))
        [ $waited -lt 200 ] || { echo "lab: camsim not ready after 20 s" >&2; down "$dir"; exit 1; }
        sleep 0.05
    done

    if [ -n "$owner" ]; then
        # A watcher that tears the lab down when its owner goes away, even if the owner is killed.
        setsid bash -c 'while kill -0 "$1" 2>/dev/null && [ -d "$3" ]; do sleep 1; done; LAB_WATCHER_SELF=$$ "$2" down "$3"' \
            watcher "$owner" "$self" "$dir" > /dev/null 2>&1 < /dev/null &
        echo $! > "$dir/watch.pid"
    fi
    trap - ERR INT TERM
    say "up: $n camera(s), host namespace $host, state $dir"
    echo "VEXO_LAB_DIR=$dir"
    echo "VEXO_LAB_HOSTNS=$host"
    echo "CAMSIM_CONTROL=$dir/camsim.sock"
    echo "CAMSIM=$camsim"
}

[ $# -gt 0 ] || { sed -n '2,27p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
cmd=$1; shift
case $cmd in
    up) up "$@" ;;
    down) [ $# -eq 1 ] || die "usage: lab.sh down STATE_DIR"; down "$1" ;;
    exec)
        [ $# -ge 3 ] && [ "$2" = "--" ] || die "usage: lab.sh exec STATE_DIR -- COMMAND..."
        dir=$1; shift 2
        host_exec "$dir" "$@" ;;
    run)
        opts=()
        while [ $# -gt 0 ] && [ "$1" != "--" ]; do opts+=("$1"); shift; done
        [ $# -ge 2 ] || die "usage: lab.sh run [OPTIONS] -- COMMAND..."
        shift
        state=$(mktemp -d /tmp/vxlab.XXXXXX)
        trap 'down "$state"' EXIT
        trap 'exit 130' INT TERM
        up "${opts[@]}" --state "$state" > /dev/null
        status=0
        host_exec "$state" "$@" || status=$?
        exit $status ;;
    -h|--help|help) sed -n '2,27p' "$0" | sed 's/^# \{0,1\}//' ;;
    *) die "unknown command $cmd (run, up, exec, down)" ;;
esac
