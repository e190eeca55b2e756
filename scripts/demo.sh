#!/usr/bin/env bash
# The main-job demo: installs what is missing, builds, puts three emulated cameras on a private lab network and
# runs a full upgrade of one of them whose firmware erases its identity and calibration data; then shows that they
# came back. Needs root (network namespaces); touches no real network.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
[ "$(id -u)" -eq 0 ] || { echo "demo: needs root (it builds a private network of namespaces); try: sudo $0" >&2; exit 2; }

echo "== installing what is missing"
scripts/install-deps.sh
echo "== building the program, its library and the camera emulator"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build -j 2 --target vexolift VexowireWinsock camsim

work=$(mktemp -d /tmp/vexolift-demo.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/firmware" "$work/run"
cat > "$work/cameras.conf" <<'CFG'
# The camera to upgrade: its .pof image erases the device information (MAC address, serial number) and
# the sensor calibration table, as some real firmware updates do; the upgrade must bring them back.
[camera]
name = cam1
mac = 00:30:53:00:10:01
ip = 10.77.1.20
model = VX-1000
device_version = 1.0.100
serial = 21001
firmware_name = VX1000
device_info = 0x00010002,0x20260101,0x5,0x6,0x7,0x8
calibration = 0x1001,0x1002,0x1003,0x1004,0x1005,0x1006,0x1007,0x1008
reboot_ms = 1500
programming_ms = 1000
flash.pof.erase_device_info = 1
flash.pof.erase_calibration = 1
flash.pof.device_version = 2.0.300
# Its First URL announces 4096 bytes of descriptor, but only 4000 are there: -v corrects it.
xml_size = 4000
first_url = Local:camera.xml;10000;1000

# Outside the host's subnet: the program would give it an address first.
[camera]
name = cam2
mac = 00:30:53:00:10:02
ip = 192.168.99.20
model = VX-2000
manufacturer_info = Build 4711
serial = 21002
firmware_name = VX2000
fault.broadcast_ack = 1

# Without software reboot: it would have to be power-cycled.
[camera]
name = cam3
mac = 00:30:53:00:10:03
ip = 10.77.1.22
model = VX-1000
serial = 21003
feature_flags = 0
CFG
# cam1's firmware release, named the way its files are filed: an srec and a pof image and the descriptor file.
# The srec image as vendors ship it: S-records (objcopy writes them from raw bytes); the program sends no file
# that is not whole.
head -c 7200 /dev/urandom > "$work/image.bin"   # about 20000 bytes of S-records
objcopy -I binary -O srec "$work/image.bin" "$work/firmware/VX1000_2_300.srec"
{ head -c 10 /dev/zero; printf '\377'; head -c 20 /dev/zero; printf '\000\172\000\000'; head -c 3905 /dev/zero; } \
    > "$work/firmware/VX1000_2_300.pof"   # the bit count 31232 after the first 0xFF: a 3914-byte image
printf '<?xml version="1.0"?>\n<RegisterDescription ModelName="VX-1000" VersionMajor="2"/>\n' \
    > "$work/firmware/VX1000_2_300.xml"

cat > "$work/steps.sh" <<'STEPS'
set -u
bin=$1 work=$2
camsim() { "$CAMSIM" ctl "$@"; }
step() {  # step TITLE INPUT ARGS...: one run of vexolift, its output and exit status as they are
    local title=$1 input=$2; shift 2
    echo
    echo "== $title: vexolift $*"
    local status=0
    printf "$input" | timeout 300 "$bin/vexolift" "$@" || status=$?
    echo "-- exit status $status"
}
identity() {  # what the camera is now, read through camsim's own control channel
    camsim state cam1 | grep -E '^(power|mac|ip|serial|device_version)='
    echo "calibration table (0xA800-0xA81C): $(camsim readreg cam1 0xA800 0xA804 0xA808 0xA80C 0xA810 0xA814 0xA818 0xA81C | tr '\n' ' ')"
}
cd "$work/run"
echo "== cameras on the lab network (camsim)"
camsim list
step "check the descriptor file's announced length and correct it" '1\n\n' -d -s -v
echo
echo "== cam1 before the upgrade"
identity | tee "$work/before.txt"
step "full upgrade of camera 1 from the firmware folder" '1\n\n' -d -s "-p$work/firmware" -a
echo
echo "== cam1 after the upgrade"
identity | tee "$work/after.txt"
echo
echo "== what the upgrade kept (entry 2 of the calibration table, 0xA808, is reset to 0 by design)"
for key in mac serial; do
    b=$(grep "^$key=" "$work/before.txt"); a=$(grep "^$key=" "$work/after.txt")
    if [ "$b" = "$a" ]; then echo "$key kept: $a"; else echo "$key CHANGED: $b -> $a"; fi
done
echo "the images cam1's flash loaders stored, beside the files:"
for v in srec pof; do
    stored=$(camsim flash cam1 "$v" | tail -n 1)
    file=$(od -An -v -tx1 "$work/firmware/VX1000_2_300.$v" | tr -d ' \n')
    if [ "$v" = pof ]; then file=${file:0:$((3914 * 2))}; fi
    if [ "$stored" = "$file" ]; then echo "  $v: matches byte for byte"; else echo "  $v: differs"; fi
done
echo
echo "== the calibration file the upgrade saved first (784 bytes, never replaced)"
ls -l "$work/run"/*.conf
echo
echo "== the last events of cam1 (camsim's log)"
camsim log cam1 | grep '"event"' | tail -n 12
STEPS

echo "== bringing up the lab and running vexolift"
status=0
scripts/lab.sh run --config "$work/cameras.conf" -- bash "$work/steps.sh" "$root/build/bin" "$work" || status=$?
echo
echo "== lab torn down; demo finished (status $status)"
exit $status
