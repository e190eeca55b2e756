#!/usr/bin/env bash
# Crash sweep: interrupts full upgrades that erase the camera's identity, then runs the same command again (up
# to three times, as a technician would) and reports per round what it did and how the camera ended:
# upgraded and whole (its own MAC address, serial number, device information and calibration as in the factory
# file, the new images), refused with the camera whole, or broken. Kinds of interruption, taken in turn:
#
#   step    the camera's power cut just after a step boundary of the upgrade, each boundary in turn: every step the
#           camera passed in an uninterrupted upgrade (session opened, FORCEIP taken, reboot acknowledged, boot
#           finished, image stored, first and last calibration write, device information committed, descriptor
#           location and update written); off for 1 s (the blip of a power strip) or a random time
#   kill    the program killed at a random instant
#   power   the camera's power cut at a random instant, off for 0.3 to 3.3 s
#   probes  three probe answers lost right after a reboot command, with a camera that goes down 1.5 s after it
#   lossy   a link that loses 30 % of one kind of answer at random, for the whole first run
#   holder  another host takes the control channel (exclusive, 5 to 20 s) the moment the erasing image is stored;
#           every other time it takes it again after every boot; once the run has ended the camera is power-cycled
#           (as a technician frees a camera that seems stuck), so a pending erase takes effect before the runs again
#   write   one restore write answered with an error, or acknowledged and lost
#
#   scripts/crash-sweep.sh [INTERRUPTIONS [SEED [KINDS]]]
#
# INTERRUPTIONS: rounds (default 100); SEED: for the random instants (default: the process id); KINDS: a comma
# list of the kinds above (default all; every other round is a step round). VEXO_SWEEP_STEP_OFFSET=N starts the step
# rounds at the N-th boundary (sweeps side by side, each in its own lab, then cut at different ones). Needs root and a plain build in
# build/. It runs in a lab of its own (scripts/lab.sh) and tears it down on every exit: nothing reaches a real
# network, no namespace stays. Not part of the test command: a round takes a minute or two.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/bin
rounds=${1:-100}
seed=${2:-$$}
kinds=${3:-step,kill,power,probes,lossy,holder,write}
RANDOM=$seed

[ "$(id -u)" -eq 0 ] || { echo "crash-sweep: needs root (a private network of namespaces)" >&2; exit 2; }
[ -x "$bin/vexolift" ] && [ -x "$bin/camsim" ] || { echo "crash-sweep: build first: scripts/test.sh or cmake --build build" >&2; exit 2; }
[[ "$rounds" =~ ^[0-9]+$ ]] && [ "$rounds" -gt 0 ] || { echo "crash-sweep: INTERRUPTIONS is a number" >&2; exit 2; }
for k in ${kinds//,/ }; do
    case $k in step|kill|power|probes|lossy|holder|write) ;; *) echo "crash-sweep: unknown kind $k" >&2; exit 2 ;; esac
done

work=$(mktemp -d /tmp/vexolift-sweep.XXXXXX)
mkdir -p "$work/firmware" "$work/run"
mac=00:30:53:00:20:01
serial=31001
cat > "$work/camera.conf" <<CFG
[camera]
name = cam
mac = $mac
ip = 10.77.1.20
model = VX-1000
serial = $serial
user_name = line 2 station 4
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

labdir="" group=""
cleanup() {
    [ -z "$group" ] || kill -KILL -- "-$group" 2>/dev/null
    [ -z "$labdir" ] || "$root/scripts/lab.sh" down "$labdir" >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
vars=$("$root/scripts/lab.sh" up --config "$work/camera.conf" --quiet --owner $$) || { echo "crash-sweep: no lab" >&2; exit 1; }
labdir=$(sed -n 's/^VEXO_LAB_DIR=//p' <<<"$vars")
control=$(sed -n 's/^CAMSIM_CONTROL=//p' <<<"$vars")
camlog=$labdir/camsim.jsonl

ctl() { CAMSIM_CONTROL=$control "$bin/camsim" ctl "$@"; }
hexOf() { od -An -v -tx1 "$1" | tr -d ' \n'; }
seconds() { awk "BEGIN { printf \"%.2f\", $1 }"; }
# A process that has ended but was not reaped yet counts as ended.
alive() { [ -r "/proc/$1/status" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }
stateOf() { ctl state cam | sed -n "s/^$1=//p"; }
logLines() { wc -l < "$camlog"; }
# The steps the camera passed from log line FROM on, as STEP#K with K counted from there: the boundaries.
stepsSince() {
    tail -n +"$(($1 + 1))" "$camlog" | sed -n 's/.*"event":"step","step":"\([a-z-]*\)".*/\1/p' |
        awk '{ print $1 "#" (++n[$1]) }'
}

# The same command every time, in the lab's host namespace, in a process group of its own; its output is
# appended to the round's log.
command="cd '$work/run' && printf '1\n\n' | exec '$bin/vexolift' -d -s -p'$work/firmware' -a"
upgrade() {  # upgrade LOG: runs it to its end (at most 11 minutes); its exit status
    timeout -s KILL 660 "$root/scripts/lab.sh" exec "$labdir" -- sh -c "$command" >> "$1" 2>&1
}
startUpgrade() {  # startUpgrade LOG: in the background, in a process group of its own: $group
    started=$(date +%s)
    setsid "$root/scripts/lab.sh" exec "$labdir" -- sh -c "$command" >> "$1" 2>&1 &
    group=$!
}
# A technician runs the command again once the camera is up and no program holds it any more.
waitIdle() {
    for _ in $(seq 600); do
        [ "$(stateOf power)" = on ] && [ "$(stateOf ccp_holder)" = none ] && return 0
        sleep 0.1
    done
    return 1
}
# Waits for a program that runs on by itself; false when it did not end within 11 minutes (then it is killed):
# the program's longest bounded wait, for a flash loader that never says it is done, is 10 minutes.
endsByItself() {
    local until=$(($(date +%s) + 660))
    while [ "$(date +%s)" -lt $until ]; do alive "$1" || return 0; sleep 0.1; done
    kill -KILL -- "-$1" 2>/dev/null
    return 1
}
# Back to a healthy link and no other host, as the technician has it for the runs again.
calm() { ctl faults cam clear > /dev/null; ctl hold cam none > /dev/null; ctl set cam reboot_linger_ms=300 > /dev/null; }

srecHex=$(hexOf "$work/firmware/VX1000_2_7.srec")
pofHex=$(hexOf "$work/firmware/VX1000_2_7.pof")
xmlHex=$(hexOf "$work/firmware/VX1000_2_7.xml")
xmlLength=$(stat -c %s "$work/firmware/VX1000_2_7.xml")
calibration=(0x00001001 0x00001002 0x00000000 0x00001004 0x00001005 0x00001006 0x00001007 0x00001008)
# What an erase takes, as the factory made it: to bring a broken camera back between rounds.
factoryInfo=$(ctl readmem cam 0xA410 0x110)
factoryTable=$(ctl readmem cam 0xA800 0x100)

# What is wrong with the camera after a round (";"-separated, empty: nothing), and what was left in the folder.
cameraProblems() {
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
    # The history, however the program ended: whole lines only, each with its 13 columns (no path here holds a comma).
    local history=$work/run/vexolift-history.csv
    if [ -s "$history" ]; then
        [ -z "$(tail -c 1 "$history")" ] || p+=("the history ends in a cut line")
        awk -F, 'NF != 13 { bad = 1 } END { exit bad }' "$history" || p+=("the history holds a line without its 13 columns")
    fi
    local joined="" item
    for item in "${p[@]}"; do joined+="${joined:+; }$item"; done
    echo "$joined"
}
leftInFolder() { (cd "$work/run" && ls | grep -v -e '^vexolift.log$' -e '^vexolift-history.csv$' -e "^vx-1000_$serial.conf\$" | tr '\n' ' '); }

# Brings a broken camera back by the control channel (its factory identity and calibration), removes what the
# program left, puts the factory file back, and upgrades it uninterrupted: the next round starts from there.
repair() {
    calm
    waitIdle || true
    ctl writemem cam 0xA410 "$factoryInfo" > /dev/null
    ctl writemem cam 0xA800 "$factoryTable" > /dev/null
    ctl writereg cam 0xA404 1 > /dev/null
    ctl reboot cam > /dev/null
    waitIdle || true
    (cd "$work/run" && ls | grep -v -e '^vexolift.log$' -e '^vexolift-history.csv$' -e "^vx-1000_$serial.conf\$" | xargs -r rm -f)
    cp "$work/factory.conf" "$work/run/vx-1000_$serial.conf"
    upgrade "$work/repair.log" || true
    local bad
    bad=$(cameraProblems)
    [ -z "$bad" ] || { echo "crash-sweep: the camera could not be repaired: $bad" >&2; exit 1; }
}

echo "crash sweep: $rounds interruptions, seed $seed, kinds $kinds, lab $labdir"
log=$work/clean.log
start=$(date +%s.%N)
upgrade "$log" || { echo "crash-sweep: the uninterrupted upgrade failed:" >&2; cat "$log" >&2; exit 1; }
duration=$(seconds "$(date +%s.%N) - $start")
factory=$(sha256sum < "$work/run/vx-1000_$serial.conf")
cp "$work/run/vx-1000_$serial.conf" "$work/factory.conf"
bad=$(cameraProblems)
[ -z "$bad" ] || { echo "crash-sweep: after the uninterrupted upgrade: $bad" >&2; exit 1; }
# The boundaries: the steps an upgrade of an upgraded camera passes (what every round starts from).
from=$(logLines)
upgrade "$work/reference.log" || { echo "crash-sweep: the reference upgrade failed" >&2; cat "$work/reference.log" >&2; exit 1; }
mapfile -t boundaries < <(stepsSince "$from")
mapfile -t rebootAcks < <(printf '%s\n' "${boundaries[@]}" | grep '^reboot-ack#')
# In an order that strides through the upgrade, so that a short sweep still cuts early, midway and late.
mapfile -t boundaries < <(printf '%s\n' "${boundaries[@]}" | awk '{ b[NR] = $0 } END { for (s = 1; s <= 3; s++) for (i = s; i <= NR; i += 3) print b[i] }')
echo "uninterrupted upgrade: ${duration%.*} s; ${#boundaries[@]} step boundaries: ${boundaries[*]}"

IFS=, read -r -a kindList <<<"$kinds"
others=() hasStep=no
for k in "${kindList[@]}"; do
    if [ "$k" = step ]; then hasStep=yes; else others+=("$k"); fi
done
lossyKinds=(readreg writereg readmem writemem probe discovery forceip srec pof)
writeTargets=(0xA800 0xA804 0xA80C 0xA810 0xA418 0xA81C)
declare -A count upgraded0 upgraded1 upgraded2 upgraded3 refused broken hung
stepOutcomes=()

for round in $(seq "$rounds"); do
    # Every other round cuts at a step boundary; the others take the other kinds in turn.
    if [ $hasStep = yes ] && { [ ${#others[@]} -eq 0 ] || [ $((round % 2)) -eq 1 ]; }; then
        kind=step
    else
        kind=${others[$(( $(( round - 1 - ${count[step]:-0} )) % ${#others[@]} ))]}
    fi
    nth=${count[$kind]:-0}  # rounds of this kind before this one
    log=$work/round.log
    : > "$log"
    calm
    waitIdle || true
    killed=no
    case $kind in
        step)
            # VEXO_SWEEP_STEP_OFFSET starts at a later boundary, so that sweeps run side by side cover them all.
            nth=$((nth + ${VEXO_SWEEP_STEP_OFFSET:-0}))
            boundary=${boundaries[$((nth % ${#boundaries[@]}))]}
            if [ $((nth / ${#boundaries[@]} % 2)) -eq 0 ]; then off=1000; else off=$((300 + RANDOM % 3000)); fi
            ctl fault cam "cut_power_after=$boundary:$off" > /dev/null
            what="power off $off ms just after $boundary"
            startUpgrade "$log" ;;
        kill|power)
            at=$(seconds "$((RANDOM % 1000)) * $duration / 1000")
            startUpgrade "$log"
            sleep "$at"
            if ! alive "$group"; then
                what="$kind at ${at}s (the run had ended)"
            elif [ $kind = kill ]; then
                kill -KILL -- "-$group" 2>/dev/null
                killed=yes
                what="killed at ${at}s"
            else
                off=$((300 + RANDOM % 3000))
                ctl power cam cycle "$off" > /dev/null
                what="power off $off ms at ${at}s"
            fi ;;
        probes)
            ack=${rebootAcks[$((nth % ${#rebootAcks[@]}))]}
            ctl set cam reboot_linger_ms=1500 > /dev/null
            ctl when cam "$ack" drop_next=probe:3 > /dev/null
            what="3 probe answers lost after $ack, down 1.5 s after it"
            startUpgrade "$log" ;;
        lossy)
            lossy=${lossyKinds[$((nth % ${#lossyKinds[@]}))]}
            ctl fault cam "random_seed=$((seed + round))" "drop_random=$lossy:0.3" > /dev/null
            what="30 % of $lossy answers lost"
            startUpgrade "$log" ;;
        holder)
            hold=$((5000 + RANDOM % 15000)) every=$((nth % 2))
            ctl hold cam exclusive "ms=$hold" "every_boot=$every" after=stored-pof > /dev/null
            what="another host holds it $((hold / 1000)) s from the erasing image on$([ $every = 1 ] && echo ', every boot'), then a power cycle"
            startUpgrade "$log" ;;
        write)
            target=${writeTargets[$((nth % ${#writeTargets[@]}))]}
            if [ $((nth / ${#writeTargets[@]} % 2)) -eq 0 ]; then
                ctl when cam stored-pof "write_error=$target*1" > /dev/null
                what="the restore write of $target fails once"
            else
                ctl when cam stored-pof "write_lost=$target*1" > /dev/null
                what="the restore write of $target is lost once"
            fi
            startUpgrade "$log" ;;
    esac
    count[$kind]=$((${count[$kind]:-0} + 1))
    # The program goes on after what happened to the camera and must come to an end by itself.
    first=killed
    if [ $killed = no ] && ! endsByItself "$group"; then
        first=HUNG
        hung[$kind]=$((${hung[$kind]:-0} + 1))
    fi
    wait "$group" 2>/dev/null
    status=$?
    [ $killed = yes ] || [ "$first" = HUNG ] || first="$status, $(($(date +%s) - started)) s"
    group=""
    calm
    if [ $kind = holder ]; then ctl power cam cycle 1000 > /dev/null; fi
    # Done when the first run finished whole; otherwise the same command again, up to three times.
    runs=0 done=no
    [ "${first%%,*}" = 0 ] && [ -z "$(cameraProblems)" ] && [ -z "$(leftInFolder)" ] && done=yes
    while [ $done = no ] && [ $runs -lt 3 ]; do
        waitIdle || true
        runs=$((runs + 1))
        echo "---- run again $runs" >> "$log"
        if upgrade "$log" && [ -z "$(cameraProblems)" ]; then done=yes; fi
    done
    bad=$(cameraProblems)
    left=$(leftInFolder)
    if [ -n "$bad" ]; then
        outcome="BROKEN: $bad${left:+; left: $left}"
        broken[$kind]=$((${broken[$kind]:-0} + 1))
    elif [ $done = yes ] && [ -z "$left" ]; then
        outcome="upgraded and whole"
        case $runs in
            0) upgraded0[$kind]=$((${upgraded0[$kind]:-0} + 1)) ;;
            1) upgraded1[$kind]=$((${upgraded1[$kind]:-0} + 1)) ;;
            2) upgraded2[$kind]=$((${upgraded2[$kind]:-0} + 1)) ;;
            *) upgraded3[$kind]=$((${upgraded3[$kind]:-0} + 1)) ;;
        esac
    else
        outcome="refused, camera whole${left:+; left: $left}"
        refused[$kind]=$((${refused[$kind]:-0} + 1))
    fi
    printf '%3d %-6s %-62s first run: %-10s runs again: %d  %s\n' "$round" "$kind" "$what" "$first" "$runs" "$outcome"
    [ $kind = step ] && stepOutcomes+=("$boundary ${off} ms: first run $first; $([ -n "$bad" ] && echo broken || echo "$outcome")")
    [ -z "$bad" ] && [ -z "$left" ] && [ $done = yes ] && [ "$first" != HUNG ] ||
        cp "$log" "$root/crash-sweep-$seed-round-$round.log" 2>/dev/null
    [ -z "$bad" ] && [ -z "$left" ] && [ $done = yes ] || repair
done

echo
printf '%-7s %6s %9s %9s %9s %9s %8s %7s %5s\n' kind rounds "whole/0" "whole/1" "whole/2" "whole/3" refused broken hung
total=0 totalBroken=0 totalHung=0
for k in step kill power probes lossy holder write; do
    [ -n "${count[$k]:-}" ] || continue
    printf '%-7s %6d %9d %9d %9d %9d %8d %7d %5d\n' "$k" "${count[$k]}" "${upgraded0[$k]:-0}" "${upgraded1[$k]:-0}" \
        "${upgraded2[$k]:-0}" "${upgraded3[$k]:-0}" "${refused[$k]:-0}" "${broken[$k]:-0}" "${hung[$k]:-0}"
    total=$((total + ${count[$k]})) totalBroken=$((totalBroken + ${broken[$k]:-0})) totalHung=$((totalHung + ${hung[$k]:-0}))
done
echo "(whole/N: upgraded and whole after N runs of the same command again; 0: the interrupted run itself finished)"
if [ ${#stepOutcomes[@]} -gt 0 ]; then
    echo
    echo "step boundaries:"
    printf '  %s\n' "${stepOutcomes[@]}"
fi
echo
echo "$total rounds: $totalBroken broken, $totalHung hung; logs of rounds that did not end whole or hung: $root/crash-sweep-$seed-round-*.log"
[ "$totalBroken" -eq 0 ] && [ "$totalHung" -eq 0 ]
