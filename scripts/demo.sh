#!/usr/bin/env bash
# The main-job demo: installs what is missing, builds, puts three emulated cameras on a private lab network,
# runs vexolift against them and shows what the cameras saw. Needs root (network namespaces); touches no real network.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
[ "$(id -u)" -eq 0 ] || { echo "demo: needs root (it builds a private network of namespaces); try: sudo $0" >&2; exit 2; }

echo "== installing what is missing"
scripts/install-deps.sh
echo "== building"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build -j 2

work=$(mktemp -d /tmp/vexolift-demo.XXXXXX)
trap 'rm -rf "$work"' EXIT
cat > "$work/cameras.conf" <<'CFG'
# In the host's subnet (10.77.1.0/24), reboots on command; a .srec image brings firmware 1.1.200.
[camera]
name = cam1
mac = 00:30:53:00:10:01
ip = 10.77.1.20
model = VX-1000
device_version = 1.0.100
serial = 21001
firmware_name = VX1000
reboot_ms = 1500
programming_ms = 1000
flash.srec.device_version = 1.1.200
# Its First URL announces 4096 bytes of descriptor, but only 4000 are there: -v corrects it.
xml_size = 4000
first_url = Local:camera.xml;10000;1000

# Outside the host's subnet: the program has to give it an address first.
[camera]
name = cam2
mac = 00:30:53:00:10:02
ip = 192.168.99.20
model = VX-2000
manufacturer_info = Build 4711
serial = 21002
firmware_name = VX2000

# Without software reboot: it has to be power-cycled.
[camera]
name = cam3
mac = 00:30:53:00:10:03
ip = 10.77.1.22
model = VX-1000
serial = 21003
feature_flags = 0
CFG
# A small firmware image for cam1, named the way its firmware files are named.
printf 'S00F000068656C6C6F202020202000003C\nS11F00007C0802A6900100049421FFF07C6C1B787C8C23783C6000003863000026\nS9030000FC\n' \
    > "$work/VX1000_1_2.srec"

cat > "$work/steps.sh" <<'STEPS'
set -u
bin=$1 work=$2
camsim() { "$CAMSIM" ctl "$@"; }
step() {  # step TITLE INPUT ARGS...: one run of vexolift, its output and exit status as they are
    local title=$1 input=$2; shift 2
    echo
    echo "== $title: vexolift $*"
    local status=0
    printf "$input" | timeout 120 "$bin/vexolift" "$@" || status=$?
    echo "-- exit status $status"
}
cd "$work"
echo "== cameras on the lab network (camsim)"
camsim list
step "discover" '\n' -d
step "select camera 1 and test the connection" '1\n\n' -d -s -c
step "select camera 1 and program a firmware file" '1\n\n' -d -s "-u$work/VX1000_1_2.srec"
echo
echo "== the image cam1's flash loader stored, beside the file"
stored=$(camsim flash cam1 srec | tail -n 1)
file=$(od -An -v -tx1 "$work/VX1000_1_2.srec" | tr -d ' \n')
if [ "$stored" = "$file" ]; then echo "stored image matches the file byte for byte"; else echo "stored image differs from the file"; fi
echo
echo "== what the cameras look like now"
for cam in cam1 cam2 cam3; do
    echo "-- $cam"
    camsim state "$cam" | grep -E '^(power|mac|ip|serial|firmware_name|device_version|ccp|flash_srec|first_url)='
done
echo
echo "== the last commands cam1 received (camsim's log)"
camsim log cam1 | tail -n 12
STEPS

echo "== bringing up the lab and running vexolift"
status=0
scripts/lab.sh run --config "$work/cameras.conf" -- bash "$work/steps.sh" "$root/build/bin" "$work" || status=$?
echo
echo "== lab torn down; demo finished (status $status)"
exit $status
