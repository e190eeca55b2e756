#!/usr/bin/env bash
# Crash sweep: interrupts full upgrades that erase the camera's identity at random instants, by killing the
# program or by cutting the camera's power, then runs the same command again (up to three times, as a
# technician would) and checks after every round that the camera ends upgraded with its own MAC address,
# serial number, device information and calibration, that the factory calibration file was never
# overwritten, and that no record or stray calibration file is left. Prints a line per round and the figures.
#
#   scripts/crash-sweep.sh [INTERRUPTIONS [SEED]]    (default 100; needs root and a plain build in build/)
#
# It runs in a lab of its own (scripts/lab.sh): nothing reaches a real network. Not part of the test command:
# 100 interruptions take more than an hour.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/bin
rounds=${1:-100}
seed=${2:-$$}
RANDOM=$seed

[ "$(id -u)" -eq 0 ] || { echo "crash-sweep: needs root (a private network of namespaces)" >&2; exit 2; }
[ -x "$bin/vexolift" ] && [ -x "$bin/camsim" ] || { echo "crash-sweep: build first: scripts/test.sh or cmake --build build" >&2; exit 2; }

work=$(mktemp -d /tmp/vexolift-sweep.XXXXXX)
mkdir -p "$work/firmware" "$work/run"
mac=00:30:53:00:20:01
macText=003053002001
serial=31001
cat > "$work/camera.conf" <<CFG
[camera]
name = cam
mac = $mac
ip = 10.77.1.20
model = VX-1000
serial = $serial
firmware_name = VX1000
device_info = 0x00010002,0x20260101,0x5,0x6,0x7,0x8
calibration = 0x1001,0x1002,0x1003,0x1004,0x1005,0x1006,0x1007,0x1008
reboot_ms = 1500
reboot_linger_ms = 300
programming_ms = 500
flash.pof.erase_device_info = 1
flash.pof.erase_calibration = 1
flash.pof.device_version = 2.0.7
CFG
# One release: an srec image, a pof image that is its own file (the bit count 21 bytes after the first 0xFF,
# 239920, covers the 29990 bytes from that 0xFF to the end) and the descriptor file.
# The srec image as S-records (objcopy writes them from raw bytes): the program sends no file that is not whole.
head -c 14500 /dev/urandom > "$work/image.bin"   # about 40000 bytes of S-records
objcopy -I binary -O srec "$work/image.bin" "$work/firmware/VX1000_2_7.srec"
{ head -c 10 /dev/zero; printf '\377'; head -c 20 /dev/zero; printf '\060\251\003\000'; head -c 29965 /dev/urandom; } \
    > "$work/firmware/VX1000_2_7.pof"
printf '<?xml version="1.0"?>\n<RegisterDescription ModelName="VX-1000" VersionMajor="2"/>\n' > "$work/firmware/VX1000_2_7.xml"

vars=$("$root/scripts/lab.sh" up --config "$work/camera.conf" --quiet --owner $$) || { echo "crash-sweep: no lab" >&2; exit 1; }
labdir=$(sed -n 's/^VEXO_LAB_DIR=//p' <<<"$vars")
control=$(sed -n 's/^CAMSIM_CONTROL=//p' <<<"$vars")
cleanup() { "$root/scripts/lab.sh" down "$labdir" >/dev/null 2>&1; rm -rf "$work"; }
trap cleanup EXIT

ctl() { CAMSIM_CONTROL=$control "$bin/camsim" ctl "$@"; }
hexOf() { od -An -v -tx1 "$1" | tr -d ' \n'; }
seconds() { awk "BEGIN { printf \"%.2f\", $1 }"; }
# A process that has ended but was not reaped yet counts as ended.
alive() { [ -r "/proc/$1/status" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }
stateOf() { ctl state cam | sed -n "s/^$1=//p"; }

# The same command every time, in the lab's host namespace, in a process group of its own; its output is
# appended to the round's log.
upgrade() {  # upgrade LOG: runs it to its end (at most 10 minutes); its exit status
    timeout -s KILL 600 "$root/scripts/lab.sh" exec "$labdir" -- sh -c \
        "cd '$work/run' && printf '1\n\n' | exec '$bin/vexolift' -d -s -p'$work/firmware' -a" >> "$1" 2>&1
}
startUpgrade() {  # startUpgrade LOG: in the background; the process group's id
    setsid "$root/scripts/lab.sh" exec "$labdir" -- sh -c \
        "cd '$work/run' && printf '1\n\n' | exec '$bin/vexolift' -d -s -p'$work/firmware' -a" >> "$1" 2>&1 &
    echo $!
}
# A technician runs the command again once the camera is up and no program holds it any more.
waitIdle() {
    for _ in $(seq 600); do
        [ "$(stateOf power)" = on ] && [ "$(stateOf ccp_holder)" = none ] && return 0
        sleep 0.1
    done
    return 1
}

srecHex=$(hexOf "$work/firmware/VX1000_2_7.srec")
pofHex=$(hexOf "$work/firmware/VX1000_2_7.pof")
xmlHex=$(hexOf "$work/firmware/VX1000_2_7.xml")
xmlLength=$(stat -c %s "$work/firmware/VX1000_2_7.xml")
calibration=(0x00001001 0x00001002 0x00000000 0x00001004 0x00001005 0x00001006 0x00001007 0x00001008)

# What the camera and the working folder must be after every round; the reasons it is not, or nothing.
problems() {
    local p=()
    [ "$(stateOf mac)" = "$mac" ] || p+=("mac $(stateOf mac)")
    [ "$(stateOf serial)" = "$serial" ] || p+=("serial '$(stateOf serial)'")
    [ "$(stateOf device_version)" = 2.0.7 ] || p+=("version $(stateOf device_version)")
    [ "$(ctl flash cam srec | tail -n 1)" = "$srecHex" ] || p+=("srec image")
    [ "$(ctl flash cam pof | tail -n 1)" = "$pofHex" ] || p+=("pof image")
    [ "$(ctl readmem cam 0x10000 "$xmlLength")" = "$xmlHex" ] || p+=("descriptor")
    local words
    words=$(ctl readreg cam 0xA418 0xA41C 0xA420 0xA464 0xA468 0xA46C | tr '\n' ' ')
    [ "$words" = "0x00010002 0x20260101 0x00000005 0x00000006 0x00000007 0x00000008 " ] || p+=("device information $words")
    local i=0 value
    for value in $(ctl readreg cam 0xA800 0xA804 0xA808 0xA80C 0xA810 0xA814 0xA818 0xA81C); do
        [ "$value" = "${calibration[$i]}" ] || p+=("calibration entry $i $value")
        i=$((i + 1))
    done
    [ "$(sha256sum < "$work/run/vx-1000_$serial.conf" 2>/dev/null)" = "$factory" ] || p+=("factory calibration file changed")
    local extra
    extra=$(cd "$work/run" && ls | grep -v -e '^vexolift.log$' -e "^vx-1000_$serial.conf\$" | tr '\n' ' ')
    [ -z "$extra" ] || p+=("left in the folder: $extra")
    (IFS=';'; echo "${p[*]}")
}

echo "crash sweep: $rounds interruptions, seed $seed, lab $labdir"
log=$work/clean.log
start=$(date +%s.%N)
upgrade "$log" || { echo "crash-sweep: the uninterrupted upgrade failed:" >&2; cat "$log" >&2; exit 1; }
duration=$(seconds "$(date +%s.%N) - $start")
factory=$(sha256sum < "$work/run/vx-1000_$serial.conf")
echo "uninterrupted upgrade: ${duration%.*} s; cuts fall at random instants within it"
bad=$(problems)
[ -z "$bad" ] || { echo "crash-sweep: after the uninterrupted upgrade: $bad" >&2; exit 1; }

kills=0 cuts=0 hung=0 firstRerun=0 secondRerun=0 thirdRerun=0 unfinished=0 broken=0 overwritten=0 finishedAnyway=0
for round in $(seq "$rounds"); do
    log=$work/round.log
    : > "$log"
    at=$(seconds "$((RANDOM % 1000)) * $duration / 1000")
    if [ $((RANDOM % 2)) -eq 0 ]; then mode=kill; else mode=power; fi
    group=$(startUpgrade "$log")
    sleep "$at"
    what="$mode at ${at}s"
    if ! alive "$group"; then
        finishedAnyway=$((finishedAnyway + 1))
        what="$what (the run had ended)"
    elif [ "$mode" = kill ]; then
        kills=$((kills + 1))
        kill -KILL -- "-$group" 2>/dev/null
    else
        cuts=$((cuts + 1))
        off=$((300 + RANDOM % 3000))
        ctl power cam cycle "$off" > /dev/null
        what="$what, off ${off} ms"
        # The program goes on after a power cut and must come to an end by itself.
        for _ in $(seq 6000); do alive "$group" || break; sleep 0.1; done
        if alive "$group"; then
            hung=$((hung + 1))
            what="$what, the program HUNG"
            kill -KILL -- "-$group" 2>/dev/null
        fi
    fi
    wait "$group" 2>/dev/null
    runs=0 done=no
    while [ $runs -lt 3 ]; do
        waitIdle || true
        runs=$((runs + 1))
        if upgrade "$log"; then done=yes; break; fi
    done
    bad=$(problems)
    case "$done/$runs" in
        yes/1) firstRerun=$((firstRerun + 1)) ;;
        yes/2) secondRerun=$((secondRerun + 1)) ;;
        yes/3) thirdRerun=$((thirdRerun + 1)) ;;
        *) unfinished=$((unfinished + 1)) ;;
    esac
    [ -z "$bad" ] || broken=$((broken + 1))
    case "$bad" in *"calibration file changed"*) overwritten=$((overwritten + 1)) ;; esac
    printf '%3d %-40s runs again: %d %s %s\n' "$round" "$what" "$runs" "$([ $done = yes ] && echo finished || echo NOT-FINISHED)" \
        "$([ -z "$bad" ] && echo ok || echo "BROKEN: $bad")"
    if [ -n "$bad" ] || [ $done = no ]; then
        cp "$log" "$root/crash-sweep-round-$round.log" 2>/dev/null
        # The next round starts from an upgraded camera.
        waitIdle || true
        upgrade "$work/repair.log" || true
    fi
done

echo
echo "interruptions: $((kills + cuts)) ($kills kills, $cuts power cuts; $finishedAnyway more fell after the run had ended)"
echo "finished by the first run again: $firstRerun; by the second: $secondRerun; by the third: $thirdRerun; not finished: $unfinished"
echo "camera not as upgraded after the round: $broken; factory calibration file overwritten: $overwritten; program hung after a power cut: $hung"
[ $broken -eq 0 ] && [ $unfinished -eq 0 ] && [ $hung -eq 0 ]
