// The emulator's parsers: any datagram on any of a camera's channels, with time moving between them.
//
// Input: records of [channel:1][milliseconds:1][length:2][datagram].
#include "Camera.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The config is built once for all runs. A time byte can advance the clock by up to 255 ms, so
    // the short 50 ms reboot and 20 ms programming finish within a record or two.
    static const camsim::CameraConfig config = [] {
        camsim::CameraConfig c;
        c.name = "fuzz";
        c.ip = 0x0A4D0114;
        c.manageLink = false;
        c.rebootMs = 50;
        c.programmingMs = 20;
        c.xml = "<camera/>";
        return c;
    }();
    const camsim::TimePoint start{};
    // Each input gets a fresh camera, so a run depends only on its own bytes.
    camsim::Camera camera(config, start);
    camsim::TimePoint now = start;
    FuzzInput input(data, size);
    const camsim::Channel channels[] = {camsim::Channel::Gvcp, camsim::Channel::Srec, camsim::Channel::Pof,
                                        camsim::Channel::Bin};
    while (!input.empty()) {
        // The channel byte is taken mod 4; for example, 6 selects Pof.
        const camsim::Channel channel = channels[input.byte() % 4];
        now += camsim::Ms(input.byte());
        const std::vector<uint8_t> datagram = input.block();
        camera.onDatagram(channel, datagram, {0x0A4D0101, 40000}, now);
        camera.advance(now);
        // No outgoing datagram may exceed 9000 bytes. Link actions are taken and discarded.
        for (const camsim::Outgoing& out : camera.takeDue(now)) FUZZ_CHECK(out.bytes.size() <= 9000);
        (void)camera.takeLinkActions();
    }
    return 0;
}
