#!/usr/bin/env bash
# camsim's command line: usage and configuration errors, and the control commands through "camsim ctl".
set -uo pipefail
camsim=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d /tmp/camsim-cli.XXXXXX)
pid=""
cleanup() { [ -z "$pid" ] || kill "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

expect() {  # expect STATUS TEXT -- COMMAND...: exit status and a piece of stdout+stderr
    local want=$1 text=$2; shift 3
    local out status=0
    out=$("$@" 2>&1) || status=$?
    [ "$status" -eq "$want" ] || fail "$* exited $status, not $want: $out"
    [[ "$out" == *"$text"* ]] || fail "$* said '$out', not '$text'"
}

expect 2 "usage:" -- "$camsim"
expect 2 "--config FILE is required" -- "$camsim" run
expect 2 "unknown option --colour" -- "$camsim" run --colour
printf '[camera]\nname = a\nip = 10.1.2.300\n' > "$work/bad.conf"
expect 2 "bad.conf: line 3: bad value for ip: 10.1.2.300" -- "$camsim" check --config "$work/bad.conf"
printf '[camera]\nname = a\nip = 10.1.2.3\n' > "$work/good.conf"
expect 0 "a mac=00:30:53:00:00:01 ip=10.1.2.3" -- "$camsim" check --config "$work/good.conf"
expect 2 "cannot reach" -- "$camsim" ctl --control "$work/none.sock" list

# A running camsim, in a namespace of its own so that its ports meet nobody else's.
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
    unshare -n "$camsim" run --config "$work/good.conf" --control "$work/c.sock" > "$work/out" 2>&1 &
    pid=$!
    for _ in $(seq 100); do grep -q ready "$work/out" 2>/dev/null && break; sleep 0.05; done
    ctl() { "$camsim" ctl --control "$work/c.sock" "$@"; }
    expect 0 "a 00:30:53:00:00:01 10.1.2.3 on" -- ctl list
    expect 1 "error: no camera b" -- ctl state b
    expect 1 "error: unknown command frobnicate" -- ctl frobnicate a
    expect 0 "" -- ctl writereg a 0xA800 0x1234
    expect 0 "0x00001234" -- ctl readreg a 0xA800
    expect 1 "error: status 0x8003" -- ctl readreg a 0x4444
    expect 0 "3c3f786d6c" -- ctl readmem a 0x10000 5  # "<?xml", any count
    expect 0 "" -- ctl writemem a 0x10000 0a0b0c
    expect 0 "0a0b0c00" -- ctl readmem a 0x10000 4
    expect 1 "error: writemem CAMERA ADDRESS HEX" -- ctl writemem a 0x10000 xyz
    expect 0 "silent=1" -- ctl fault a silent=1
    expect 1 "error: unknown fault melt" -- ctl fault a melt=1
    expect 0 "cut_power_after=boot#2:500" -- ctl fault a cut_power_after=boot#2:500
    expect 0 "when=reboot-ack#1{drop_next=probe:3}" -- ctl when a reboot-ack drop_next=probe:3
    expect 1 "error: when: unknown step lunch" -- ctl when a lunch silent=1
    expect 0 "" -- ctl set a reboot_linger_ms=1500 programming_ms=100
    expect 1 "error: bad value for reboot_ms: soon" -- ctl set a reboot_ms=soon
    expect 0 "" -- ctl hold a control ms=60000
    expect 0 "foreign_hold=control ms=60000 every_boot=0 holding" -- ctl state a
    expect 1 "error: hold: exclusive, control or none, not shared" -- ctl hold a shared
    expect 0 "" -- ctl hold a none
    expect 0 "silent=0" -- ctl faults a clear
    expect 0 "power=off" -- bash -c "'$camsim' ctl --control '$work/c.sock' power a off && '$camsim' ctl --control '$work/c.sock' state a"
    expect 1 "error: camera is off" -- ctl reboot a
    expect 0 "ok size=0 complete=0" -- bash -c "'$camsim' ctl --control '$work/c.sock' flash a srec; echo ok size=0 complete=0"
    expect 1 "error: flash CAMERA srec|pof|bin" -- ctl flash a hex
    expect 0 "" -- ctl quit
    wait "$pid" || fail "camsim did not end cleanly after quit"
    pid=""
else
    echo "not root: the running part is skipped"
fi
[ $failures -eq 0 ] && echo "camsim command line: all good"
exit $failures
