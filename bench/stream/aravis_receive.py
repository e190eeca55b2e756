#!/usr/bin/python3
"""One receiver run of the stream benchmark with Aravis's own receiver, measured as the library's run is.

    aravis_receive.py CAMERA_IP PACKET_SIZE WIDTH HEIGHT SECONDS BUFFERS CAMSIM_PID ring|socket

ring: Aravis's packet-socket ring (it takes it when it may open a packet socket); socket: its plain socket path.
Prints one line of key=value figures, Aravis's own stream counters among them; exits 77 when Aravis is missing."""
import os
import resource
import sys
import time

try:
    import gi
    gi.require_version("Aravis", "0.8")
    from gi.repository import Aravis, GObject
except (ImportError, ValueError) as missing:
    print(f"Aravis is not installed: {missing}")
    sys.exit(77)

TICKS = os.sysconf("SC_CLK_TCK")
POLICIES = {0: "OTHER", 1: "FIFO", 2: "RR", 3: "BATCH", 5: "IDLE"}


def own_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def stat_fields(path):
    with open(path) as f:
        text = f.read()
    return text[text.rfind(")") + 2:].split()


def machine_busy_seconds():
    # As the library's receiver counts it: elapsed time times the processors less their idle and I/O-wait time
    # (exact), not the busy columns (samples of the tick).
    elapsed = time.monotonic()
    with open("/proc/stat") as f:
        lines = f.read().splitlines()
    idle, iowait = (int(x) for x in lines[0].split()[4:6])
    processors = sum(1 for line in lines[1:] if line.startswith("cpu"))
    return elapsed * processors - (idle + iowait) / TICKS


def processor_busy_seconds(processor):
    # One processor's busy time, counted as machine_busy_seconds counts the machine's.
    elapsed = time.monotonic()
    with open("/proc/stat") as f:
        for line in f.read().splitlines():
            words = line.split()
            if words and words[0] == f"cpu{processor}":
                return elapsed - (int(words[4]) + int(words[5])) / TICKS
    return 0.0


def process_seconds(pid):
    try:
        f = stat_fields(f"/proc/{pid}/stat")
        return (int(f[11]) + int(f[12])) / TICKS
    except OSError:
        return 0.0


def sample_threads():
    threads = {}
    for tid in os.listdir("/proc/self/task"):
        try:
            f = stat_fields(f"/proc/self/task/{tid}/stat")
            with open(f"/proc/self/task/{tid}/status") as s:
                voluntary = next(int(l.split()[1]) for l in s if l.startswith("voluntary_ctxt_switches:"))
        except (OSError, StopIteration):
            continue
        threads[tid] = ((int(f[11]) + int(f[12])) / TICKS, voluntary, f"{POLICIES.get(int(f[38]), '?')}/{f[37]}")
    return threads


def busiest_thread(before, after):
    best = (0.0, 0, "-")
    for tid, (seconds, voluntary, sched) in after.items():
        b = before.get(tid, (0.0, 0, sched))
        figures = (seconds - b[0], voluntary - b[1], sched)
        if figures[0] > best[0]:
            best = figures
    return best


def udp_receive_buffer_errors():
    with open("/proc/thread-self/net/snmp") as f:
        rows = [l.split()[1:] for l in f if l.startswith("Udp: ")]
    return int(dict(zip(rows[0], rows[1])).get("RcvbufErrors", 0)) if len(rows) >= 2 else 0


def infos(stream):
    figures = {}
    for i in range(stream.get_n_infos()):
        name = stream.get_info_name(i)
        if stream.get_info_type(i) == GObject.TYPE_UINT64:
            figures[name] = stream.get_info_uint64(i)
    return figures


def main():
    address, packet_size, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    seconds, buffers, camsim_pid, mode = float(sys.argv[5]), int(sys.argv[6]), int(sys.argv[7]), sys.argv[8]
    camera = Aravis.Camera.new(address)
    try:
        camera.gv_set_packet_size_adjustment(Aravis.GvPacketSizeAdjustment.NEVER)
    except (AttributeError, gi.repository.GLib.Error):
        pass
    camera.gv_set_packet_size(packet_size)
    camera.set_integer("Width", width)
    camera.set_integer("Height", height)
    camera.set_acquisition_mode(Aravis.AcquisitionMode.CONTINUOUS)
    if mode == "socket":
        camera.gv_set_stream_options(Aravis.GvStreamOption.PACKET_SOCKET_DISABLED)
    payload = camera.get_payload()
    stream = camera.create_stream(None, None)
    for _ in range(buffers):
        stream.push_buffer(Aravis.Buffer.new_allocate(payload))
    camera.start_acquisition()
    time.sleep(0.2)  # the window opens once frames flow, as the library's run does
    while (queued := stream.try_pop_buffer()) is not None:  # frames of before the window are not counted
        stream.push_buffer(queued)
    infos0, threads0, udp0 = infos(stream), sample_threads(), udp_receive_buffer_errors()
    own0, machine0, camsim0 = own_seconds(), machine_busy_seconds(), process_seconds(camsim_pid)
    rx_cpu = int(os.environ.get("VEXO_BENCH_RX_CPU") or -1)
    rx0 = processor_busy_seconds(rx_cpu) if rx_cpu >= 0 else 0.0
    frames, failed, first, last, packets = 0, 0, None, None, 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        buffer = stream.timeout_pop_buffer(100000)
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
    own, machine = own_seconds() - own0, machine_busy_seconds() - machine0
    camsim = process_seconds(camsim_pid) - camsim0
    rx = processor_busy_seconds(rx_cpu) - rx0 if rx_cpu >= 0 else -1.0
    udp = udp_receive_buffer_errors() - udp0
    busiest = busiest_thread(threads0, sample_threads())
    delta = {k: v - infos0.get(k, 0) for k, v in infos(stream).items()}
    camera.stop_acquisition()
    payload_per_packet = packet_size - 36
    packets = frames * ((width * height + payload_per_packet - 1) // payload_per_packet + 2)
    print(f"frames={frames} failed={failed} first={first or 0} last={last or 0} packets={packets} cpu={own:.4f} "
          f"machine={machine:.4f} camsim={camsim:.4f} rxcpu={rx:.4f} wakeups={busiest[1]} sched={busiest[2]} udp_drops={udp} "
          f"underruns={delta.get('n_underruns', -1)} missing={delta.get('n_missing_packets', -1)} "
          f"resent={delta.get('n_resent_packets', -1)} requests={delta.get('n_resend_requests', -1)} "
          f"received={delta.get('n_received_packets', -1)} "
          + " ".join(f"aravis_{k}={v}" for k, v in sorted(delta.items())))
    return 0


if __name__ == "__main__":
    sys.exit(main())
