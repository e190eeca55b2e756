// The stream receiver's datagram path: a sequence of datagrams as a camera (or anyone on the network) sends
// them to a stream's port, with silence scans in between, through the frame assembler the receive thread
// and the timer drive.
//
// Input: [buffer size:3][packet size:2][buffer count:1][flags:1], then records [kind:1][length:2][datagram];
// kind bit 0 runs a silence scan before the datagram, bit 1 keeps handed-out frames with the caller.
#include "FuzzInput.h"
#include "VexowireWinsock/stream/FrameAssembler.h"

#include <cstdio>
#include <cstdlib>

namespace {

class CheckingLink : public vexowire::AssemblerLink {
public:
    void sendResend(std::span<const uint8_t> request) override { FUZZ_CHECK(request.size() == 20); }
    void post(int32_t word) override {
        FUZZ_CHECK(word >= vexowire::kWordTestPacket);
        if (word < 0) return;
        FUZZ_CHECK(static_cast<uint32_t>(word) < assembler->bufferCount());
        vexowire::FrameBuffer& buffer = assembler->buffer(static_cast<uint32_t>(word));
        FUZZ_CHECK(buffer.handed.received <= assembler->geometry().packetsPerBlock);
        if (!holdFrames) buffer.handedOut = false;  // the caller is done at once
    }
    bool waitReturned(vexowire::FrameBuffer& buffer) override {
        buffer.handedOut = false;
        return true;
    }

    vexowire::FrameAssembler* assembler = nullptr;
    bool holdFrames = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const int32_t bufferSize = static_cast<int32_t>((input.u16() << 8 | input.byte()) % (1 << 20)) + 1;
    const int32_t packetSize = static_cast<int32_t>(input.u16());
    const int32_t bufferCount = input.byte() % 8;  // below 3 the stream takes 3
    const uint8_t flags = input.byte();
    const auto geometry = vexowire::streamGeometry(bufferSize, packetSize);
    if (!geometry) return 0;  // the stream refuses these sizes before any datagram
    CheckingLink link;
    vexowire::FrameAssembler assembler(*geometry, bufferCount, flags & 1, flags & 2, link);
    link.assembler = &assembler;
    // The receive buffer holds payload per packet + 8 bytes; a longer datagram arrives cut and is dropped.
    const size_t longest = geometry->payloadPerPacket + 8;
    while (!input.empty()) {
        const uint8_t kind = input.byte();
        const std::vector<uint8_t> datagram = input.block();
        link.holdFrames = kind & 2;
        if (kind & 1) assembler.resendScan();
        if (datagram.empty() || datagram.size() > longest) continue;
        assembler.onDatagram(datagram);
        FUZZ_CHECK(assembler.currentBuffer() < assembler.bufferCount());
    }
    return 0;
}
