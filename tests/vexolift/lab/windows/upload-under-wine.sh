#!/usr/bin/env bash
# The Windows program under Wine against an emulated camera in the lab: "vexolift.exe -d -s -u<file>"
# runs in the lab's host namespace, finds the camera, programs an .srec image through the flash loader,
# and the camera holds exactly that image afterwards.
#
#   upload-under-wine.sh WINDOWS_BIN_DIR WINE_PREFIX CAMSIM
#
# Wine runs in the host namespace with a wineserver of its own started there (scripts/wine-run.sh
# --own-server), so that its adapter list is the lab's and not the machine's. Exit 77 (skipped)
# without root, a namespace or camsim.
set -u
bindir=$(cd "$1" && pwd)
prefix=$2
camsim=$3
root=$(cd "$(dirname "$0")/../../../.." && pwd)

[ -x "$camsim" ] || { echo "camsim not built ($camsim): skipped"; exit 77; }
unshare -n true 2>/dev/null || { echo "needs root for the lab's namespaces: skipped"; exit 77; }
command -v wine >/dev/null || { echo "wine is not installed: skipped"; exit 77; }

work=$(mktemp -d /tmp/vexolift-winlab-XXXXXX)
trap 'rm -rf "$work"' EXIT
cat >"$work/lab.conf" <<'CFG'
[camera]
name = cam
mac = 00:30:53:00:00:01
ip = 10.77.1.20
mask = 255.255.255.0
model = VX-1200
firmware_name = VX1200MC
reboot_ms = 300
programming_ms = 300
CFG
# The program, its library and the image side by side in the working folder, as a user has them.
cp "$bindir"/vexolift.exe "$bindir"/VexowireWinsock.dll "$work/"
# A whole S-record file of 1025 bytes (the program sends no other): two whole data commands and one of a
# single byte. S3 records of up to 32 bytes, the S7 termination record, line feeds to make up the size.
python3 - "$work/vx1200_1_2.srec" <<'PY'
import sys
def record(kind, address, data):
    body = bytes([4 + len(data) + 1]) + address.to_bytes(4, "big") + bytes(data)
    return "S%s%s%02X\n" % (kind, body.hex().upper(), ~sum(body) & 0xFF)
text, address, budget = "", 0, 1025 - 15
while budget >= 17:
    n = min(32, (budget - 15) // 2)
    text += record("3", address, [(address + i) * 7 % 251 for i in range(n)])
    address += n
    budget -= 15 + 2 * n
open(sys.argv[1], "w", newline="").write(text + record("7", 0, []) + "\n" * budget)
PY

cat >"$work/in-lab.sh" <<INLAB
#!/usr/bin/env bash
set -u
cd "$work"
printf '1\n\n' | "$root/scripts/wine-run.sh" --prefix "$prefix" --own-server vexolift.exe -d -s -uvx1200_1_2.srec \
  >"$work/out" 2>"$work/err"
echo \$? >"$work/status"
"\$CAMSIM" ctl --control "\$CAMSIM_CONTROL" flash cam srec >"$work/flash"
"\$CAMSIM" ctl --control "\$CAMSIM_CONTROL" state cam >"$work/state"
INLAB
chmod +x "$work/in-lab.sh"
"$root/scripts/lab.sh" run --quiet --config "$work/lab.conf" --camsim "$camsim" -- "$work/in-lab.sh" || {
  echo "the lab could not run"; cat "$work/err" 2>/dev/null; exit 1; }

failed=0
out=$(tr -d '\r' <"$work/out")
status=$(cat "$work/status")
if [ "$status" != 0 ]; then echo "exit code $status, expected 0"; failed=1; fi
for line in "TARVANE Liftwerk" "discovering" "VX-1200" "10.77.1.20" "programming vx1200_1_2.srec" "done" \
            "press ENTER to continue"; do
  grep -qF "$line" <<<"$out" || { echo "standard output lacks \"$line\""; failed=1; }
done
expected=$(od -An -tx1 -v "$work/vx1200_1_2.srec" | tr -d ' \n')
stored=$(head -1 "$work/flash" | tr -d ' \n' | tr 'A-F' 'a-f')
grep -q '^flash_srec=.*complete' "$work/state" || {
  echo "the camera did not complete programming: $(grep '^flash_srec' "$work/state")"; failed=1; }
[ "$stored" = "$expected" ] || { echo "the camera holds another image (${#stored} hex digits, expected ${#expected})"; failed=1; }
if [ $failed -ne 0 ]; then
  echo "--- standard output"; printf '%s\n' "$out"; echo "--- standard error"; cat "$work/err"
  exit 1
fi
echo "passed: vexolift.exe -d -s -u under Wine in the lab's host namespace"
