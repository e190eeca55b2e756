#!/usr/bin/env bash
# The lab leaves no namespace, link, process or state folder behind: after a run, a failed run, a failed start
# and the death of the process that owned it.
set -uo pipefail
lab=$1
camsim=$2
[ "$(id -u)" -eq 0 ] && command -v ip >/dev/null || { echo "needs root and iproute2"; exit 77; }
probe=vxlprobe$$
if ! ip netns add $probe 2>/dev/null; then echo "this machine cannot make network namespaces"; exit 77; fi
ip netns del $probe
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d /tmp/vxlab-cleanup.XXXXXX)
trap 'rm -rf "$work"' EXIT

gone() {  # the lab whose names begin with $1 and whose camsim had pid $2 is gone
    local left
    left=$(ip netns list | awk '{print $1}' | grep "^$1" || true)
    [ -z "$left" ] || fail "namespaces left: $left"
    if [ -n "${2:-}" ] && [ -r "/proc/$2/status" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$2/status"; then
        fail "camsim $2 still running"
    fi
    [ -z "${3:-}" ] || [ ! -e "$3" ] || fail "state folder $3 left"
}

record='echo "$VEXO_LAB_HOSTNS $(cat "$VEXO_LAB_DIR/camsim.pid") $VEXO_LAB_DIR" > '"$work"'/seen'

# 1. A command that fails: its status comes back and the lab is gone.
CAMSIM=$camsim "$lab" run -- bash -c "$record; exit 3"
status=$?
[ $status -eq 3 ] || fail "run returned $status, not the command's 3"
read -r hostns pid dir < "$work/seen"
gone "${hostns%h}" "$pid" "$dir"

# 2. A command that succeeds, with two adapters and a camera on the second.
printf '[camera]\nip = 10.77.2.20\nsegment = 1\n' > "$work/two.conf"
CAMSIM=$camsim "$lab" run --adapters 2 --config "$work/two.conf" -- \
    bash -c "$record; ping -c1 -W1 10.77.2.20 >/dev/null" || fail "camera on the second adapter unreachable"
read -r hostns pid dir < "$work/seen"
gone "${hostns%h}" "$pid" "$dir"

# 3. camsim refuses its configuration: "up" fails and removes what it had made.
printf '[camera]\ncolour = blue\n' > "$work/bad.conf"
"$lab" up --config "$work/bad.conf" --camsim "$camsim" --state "$work/state3" > /dev/null 2> "$work/err3" &
up=$!
wait $up && fail "up with a bad configuration succeeded"
grep -q "unknown key colour" "$work/err3" || fail "camsim's complaint not shown: $(cat "$work/err3")"
gone "vxl${up}x" "" "$work/state3"

# 4. A step of the set-up fails half-way (a bad host address): what was made so far is removed.
"$lab" up --host-ip0 999.1.1.1/24 --camsim "$camsim" --state "$work/state4" > /dev/null 2>&1 &
up=$!
wait $up && fail "up with a bad host address succeeded"
gone "vxl${up}x" "" "$work/state4"

# 5. The owner dies: the watcher tears the lab down.
sleep 30 &
owner=$!
out=$("$lab" up --camsim "$camsim" --owner $owner --quiet) || fail "up failed"
dir=$(echo "$out" | sed -n 's/^VEXO_LAB_DIR=//p')
hostns=$(echo "$out" | sed -n 's/^VEXO_LAB_HOSTNS=//p')
pid=$(cat "$dir/camsim.pid")
kill $owner
for _ in $(seq 50); do [ -e "$dir" ] || break; sleep 0.1; done
gone "${hostns%h}" "$pid" "$dir"

[ $failures -eq 0 ] && echo "lab cleanup: all good"
exit $failures
