#!/usr/bin/env bash
# Rebuilds the fuzz targets' seed corpora from real traffic: brings up a lab with emulated cameras, runs
# vexolift through discovery, uploads of every loader variant, the descriptor check and a full upgrade
# while tshark records the lab network, and cuts what it saw into inputs of each target. The calibration
# files and firmware folder of the run become seeds too. Needs root; writes tests/fuzz/corpus/*/seed-*.
#
#   tests/fuzz/make-seeds.sh [BUILD-DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
corpus=$root/tests/fuzz/corpus
work=$(mktemp -d /tmp/vexo-seeds.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/firmware" "$work/run"

cat > "$work/cameras.conf" <<'CFG'
[camera]
name = cam1
mac = 00:30:53:00:20:01
ip = 10.77.1.20
model = VX-1000
serial = 31001
reboot_ms = 1000
programming_ms = 200
calibration = 11,12,13,14
flash.pof.erase_device_info = 1
first_url = Local:camera.xml;10000;40

[camera]
name = cam2
mac = 00:30:53:00:20:02
ip = 192.168.99.20
model = VX-2000
manufacturer_info = Build 4711
fault.broadcast_ack = 1
CFG
head -c 1500 /dev/urandom > "$work/image.bin"
objcopy -I binary -O srec "$work/image.bin" "$work/firmware/VX1000_2_1.srec"
head -c 1500 /dev/urandom > "$work/firmware/VX1000_2_1.bin"
{ head -c 10 /dev/zero; printf '\377'; head -c 20 /dev/zero; printf '\000\020\000\000'; head -c 600 /dev/zero; } \
    > "$work/firmware/VX1000_2_1.pof"
printf '<?xml version="1.0"?><RegisterDescription/>\n' > "$work/firmware/VX1000_2_1.xml"

cat > "$work/steps.sh" <<'STEPS'
set -u
bin=$1 work=$2
tshark -q -i eth0 -f udp -w "$work/capture.pcapng" -a duration:120 2>/dev/null &
capture=$!
sleep 2
# Two streams of frames to ports nobody listens on: every 4th data packet held back, as the camera does
# until asked for it again, and small packets.
"$CAMSIM" ctl stream cam1 10.77.1.1 50010 3 20000 1500 10 4 >/dev/null
"$CAMSIM" ctl stream cam1 10.77.1.1 50011 2 3000 576 10 0 >/dev/null
cd "$work/run"
# The .pof erases this camera's identity: it is programmed only by the full upgrade, which saves the
# calibration file first and brings the identity back.
printf '1\n\n' | "$bin/vexolift" -d -s -v -u"$work/firmware/VX1000_2_1.srec" -u"$work/firmware/VX1000_2_1.bin" \
    -u"$work/firmware/VX1000_2_1.xml" > /dev/null
rm -f "$work/firmware/VX1000_2_1.bin"
printf '1\n\n' | "$bin/vexolift" -d -s -p"$work/firmware" -a > /dev/null
sleep 1
kill -INT $capture
wait $capture || true
STEPS
"$root/scripts/lab.sh" run --config "$work/cameras.conf" -- bash "$work/steps.sh" "$build/bin" "$work"

tshark -r "$work/capture.pcapng" -T fields -e udp.srcport -e udp.dstport -e udp.payload > "$work/datagrams.txt"
python3 - "$work" "$corpus" <<'PY'
import os, struct, sys, glob
work, corpus = sys.argv[1], sys.argv[2]
def put(target, name, data):
    d = os.path.join(corpus, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "seed-" + name), "wb") as f:
        f.write(data)
rows = []
for line in open(os.path.join(work, "datagrams.txt")):
    parts = line.rstrip("\n").split("\t")
    if len(parts) == 3 and parts[2]:
        rows.append((int(parts[0]), int(parts[1]), bytes.fromhex(parts[2].replace(":", ""))))
block = lambda b: struct.pack(">H", len(b)) + b
camera_ports = {3956: 0, 8704: 1, 8706: 2, 2200: 3}
acks = [b for s, d, b in rows if s == 3956]
discovery = [b for b in acks if len(b) >= 4 and b[2:4] == b"\x00\x03"]
put("discovery", "one-pass", b"".join(b"\x00" + block(b) for b in discovery[:4]))
put("discovery", "two-passes", b"".join(b"\x00" + block(b) for b in discovery[:2]) + b"\x01" + block(discovery[-1]) +
    b"\x02" + block(discovery[0]))
for i, b in enumerate(discovery[:3]):
    put("discovery", "ack-%d" % i, b"\x00" + block(b))
seen = set()
for b in acks:
    if len(b) < 8:
        continue
    answer, ack_id = struct.unpack(">HH", b[2:4] + b[6:8])
    if answer in seen:
        continue
    seen.add(answer)
    head = struct.pack(">HHHBH", (answer - 1) & 0xFFFF, ack_id, min(len(b) - 8, 548), 3, 200)
    other = bytearray(b); other[6] ^= 0x40
    put("gvcp_exchange", "ack-%04x" % answer, head + b"\x00" + block(b))
    put("gvcp_exchange", "late-%04x" % answer, head + b"\x00" + block(bytes(other)) + b"\x01" + block(b"") + b"\x00" + block(b))
flash = [(s, d, b) for s, d, b in rows if s in (8704, 8706, 2200) or d in (8704, 8706, 2200)]
kinds = {}
for s, d, b in flash:
    key = (s, d, b[4:8] if len(b) >= 8 else b"")
    if key in kinds:
        continue
    kinds[key] = b
    put("flash_reply", "%d-%d-%d" % (s, d, len(kinds)), b)
requests = [(camera_ports[d], b) for s, d, b in rows if d in camera_ports]
for channel in range(4):
    mine = [b for c, b in requests if c == channel][:40]
    if mine:
        put("camsim_request", "channel-%d" % channel, b"".join(bytes([channel, 1]) + block(b) for b in mine))
gvcp_requests = [b for c, b in requests if c == 0]
put("camsim_request", "session", b"".join(b"\x00\x05" + block(b) for b in gvcp_requests[:120]))
# READMEM acknowledges of the First URL area: 4 bytes of address, then the text.
for i, b in enumerate(acks):
    if len(b) >= 12 + 512 and b[2:4] == b"\x00\x85" and b[8:12] == b"\x00\x00\x02\x00":
        text = b[12:12 + 512]
        following = [a[12:] for a in acks[i + 1:i + 4] if len(a) > 12 and a[2:4] == b"\x00\x85"]
        put("descriptor", "first-url-%d" % i, text + b"".join(following))
# Stream datagrams: [buffer size:3][packet size:2][buffer count:1][flags:1], then [kind:1][block] records.
for port, buffer_size, packet_size in ((50010, 20000, 1500), (50011, 3000, 576)):
    grams = [b for s, d, b in rows if d == port]
    if not grams:
        continue
    head = struct.pack(">IH", buffer_size, packet_size)[1:] + bytes([3, 3])
    put("stream_datagrams", "port-%d" % port, head + b"".join(b"\x00" + block(b) for b in grams))
    put("stream_datagrams", "port-%d-scans" % port,
        head + b"".join(bytes([1 if i % 7 == 6 else 0]) + block(b) for i, b in enumerate(grams)) + b"\x01" + block(b""))
names = sorted(os.listdir(os.path.join(work, "firmware")))
put("firmware_files", "folder", b"\x00".join([b"VX1000"] + [n.encode() for n in names + [".", ".."]]))
put("firmware_files", "alias", b"\x00".join([b"VX1200MC", b"VX1200_3_1.srec", b"vx1200_3_1.XML", b"VX1200_1_.pof"]))
put("firmware_files", "pof", open(os.path.join(work, "firmware", "VX1000_2_1.pof"), "rb").read())
for path in glob.glob(os.path.join(work, "run", "*.conf")):
    data = open(path, "rb").read()
    put("calibration", os.path.basename(path), data)
    put("calibration", "short-" + os.path.basename(path), data[:783])
PY
# Command lines as technicians type them (arguments, an empty text, then the console's input).
args() { local name=$1; shift; printf '%s\0' "$@" > "$corpus/command_line/seed-$name"; printf '\0' >> "$corpus/command_line/seed-$name"; }
mkdir -p "$corpus/command_line"
args bare vexolift; printf '1\n\n' >> "$corpus/command_line/seed-bare"
args upload vexolift -d -s -f -uC:/fw/VX1000_2_1.srec -D; printf '0\n1\n\n' >> "$corpus/command_line/seed-upload"
args checker vexocheck; printf 'abc\n' >> "$corpus/command_line/seed-checker"
args options omrelift -pC:/Firmware -mVX-1000 -m -rX -vX -a -c -i42 -x -u fw.srec; printf '\n' >> "$corpus/command_line/seed-options"
args brand quaslift.exe -P -I -F; printf '\n' >> "$corpus/command_line/seed-brand"
echo "seeds written to $corpus"
ls "$corpus"/* | head -n 0
for d in "$corpus"/*; do echo "$(basename "$d"): $(ls "$d" | wc -l) inputs"; done
