#!/usr/bin/python3
"""Acquires frames from a camera with Aravis, an independent GigE Vision client, and checks camsim's image.

    aravis_acquire.py CAMERA_IP FRAMES

Prints one line per frame and exits 0 when FRAMES frames arrived complete with camsim's pattern (byte o of
a frame is (first byte + o) mod 256); 77 when Aravis is not installed; 1 otherwise."""
import sys
import time

try:
    import gi
    gi.require_version("Aravis", "0.8")
    from gi.repository import Aravis
except (ImportError, ValueError) as missing:
    print(f"Aravis is not installed: {missing}")
    sys.exit(77)


def main():
    address, wanted = sys.argv[1], int(sys.argv[2])
    camera = Aravis.Camera.new(address)
    width, height = camera.get_integer("Width"), camera.get_integer("Height")
    payload = camera.get_payload()
    print(f"camera {camera.get_model_name()} {width}x{height}, payload {payload}")
    camera.set_acquisition_mode(Aravis.AcquisitionMode.CONTINUOUS)
    stream = camera.create_stream(None, None)
    for _ in range(8):
        stream.push_buffer(Aravis.Buffer.new_allocate(payload))
    camera.start_acquisition()
    good, bad, give_up = 0, 0, time.monotonic() + 20
    while good < wanted and time.monotonic() < give_up:
        buffer = stream.timeout_pop_buffer(1000000)
        if buffer is None:
            continue
        status = buffer.get_status()
        if status == Aravis.BufferStatus.SUCCESS:
            data = buffer.get_data()
            pattern = all(data[o] == (data[0] + o) % 256 for o in range(len(data)))
            print(f"frame {buffer.get_frame_id()}: {len(data)} bytes, "
                  f"{buffer.get_image_width()}x{buffer.get_image_height()}, pattern {'ok' if pattern else 'wrong'}")
            if pattern and len(data) == width * height:
                good += 1
            else:
                bad += 1
        else:
            print(f"buffer status {status}")
        stream.push_buffer(buffer)
    camera.stop_acquisition()
    print(f"{good} good frames, {bad} wrong")
    return 0 if good >= wanted and bad == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
