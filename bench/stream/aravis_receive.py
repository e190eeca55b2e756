#!/usr/bin/python3
"""Receives a camera's acquisition with Aravis's own stream receiver for a while and reports what arrived.

    aravis_receive.py CAMERA_IP PACKET_SIZE SECONDS

Prints one line: frames=N failed=N first=BLOCK last=BLOCK cpu=SECONDS; exits 77 when Aravis is missing."""
import resource
import sys
import time

try:
    import gi
    gi.require_version("Aravis", "0.8")
    from gi.repository import Aravis
except (ImportError, ValueError) as missing:
    print(f"Aravis is not installed: {missing}")
    sys.exit(77)


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def main():
    address, packet_size, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    camera = Aravis.Camera.new(address)
    try:
        camera.gv_set_packet_size_adjustment(Aravis.GvPacketSizeAdjustment.NEVER)
    except (AttributeError, gi.repository.GLib.Error):
        pass
    camera.gv_set_packet_size(packet_size)
    camera.set_acquisition_mode(Aravis.AcquisitionMode.CONTINUOUS)
    payload = camera.get_payload()
    stream = camera.create_stream(None, None)
    for _ in range(8):
        stream.push_buffer(Aravis.Buffer.new_allocate(payload))
    frames, failed, first, last = 0, 0, None, None
    camera.start_acquisition()
    start_cpu, end = cpu_seconds(), time.monotonic() + seconds
    while time.monotonic() < end:
        buffer = stream.timeout_pop_buffer(200000)
        if buffer is None:
            continue
        if buffer.get_status() == Aravis.BufferStatus.SUCCESS:
            frames += 1
            block = buffer.get_frame_id()
            first = block if first is None else first
            last = block
        else:
            failed += 1
        stream.push_buffer(buffer)
    used = cpu_seconds() - start_cpu
    camera.stop_acquisition()
    print(f"frames={frames} failed={failed} first={first or 0} last={last or 0} cpu={used:.4f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
