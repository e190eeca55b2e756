// Acknowledges from the network through the library's exchange loop (a scripted link hands it the
// datagrams), and through the program's own readers of FORCEIP and DISCOVERY answers.
//
// Input: [command:2][request id:2][acknowledge size:2][attempts:1][timeout ms:2], then datagrams as
// [status:1][length:2][bytes]; status 0 delivers the datagram, 1 a time-out, 2 a failed receive.
#include "FuzzInput.h"
#include "VexowireWinsock/control/Exchange.h"
#include "device/GvcpPackets.h"

#include <cstdio>
#include <cstdlib>

namespace {

struct ScriptedLink {
    FuzzInput& input;
    int64_t now = 0;
    void send(std::span<const uint8_t>) { now += 100; }
    vexowire::LinkReceived receive(std::span<uint8_t> buffer, std::optional<int64_t>) {
        now += 1000;
        if (input.empty()) return {vexowire::LinkStatus::Timeout, 0, false};
        const uint8_t status = input.byte();
        const std::vector<uint8_t> datagram = input.block();
        if (status % 3 == 1) return {vexowire::LinkStatus::Timeout, 0, false};
        if (status % 3 == 2) return {vexowire::LinkStatus::Failed, 0, false};
        const size_t copied = std::min(datagram.size(), buffer.size());
        std::copy_n(datagram.begin(), copied, buffer.begin());
        return {vexowire::LinkStatus::Ok, datagram.size(), datagram.size() > buffer.size()};
    }
    int64_t nowMicroseconds() { return now; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint16_t command = input.u16();
    const uint16_t requestId = input.u16();
    const uint16_t acknowledgeSize = static_cast<uint16_t>(input.u16() % 1024);
    const int32_t attempts = 1 + input.byte() % 3;
    const uint32_t timeout = input.u16();

    // An exact-size buffer, so that a write past what we asked for is caught.
    std::vector<uint8_t> acknowledge(acknowledgeSize);
    const uint8_t request[8] = {0x42, 0x01, static_cast<uint8_t>(command >> 8), static_cast<uint8_t>(command), 0, 0,
                                static_cast<uint8_t>(requestId >> 8), static_cast<uint8_t>(requestId)};
    vexowire::ExchangeRequest exchange;
    exchange.datagram = request;
    exchange.command = command;
    exchange.requestId = requestId;
    exchange.acknowledgeSize = acknowledgeSize;
    exchange.acknowledgeBuffer = acknowledgeSize ? acknowledge.data() : nullptr;
    exchange.attempts = attempts;
    exchange.timeoutMilliseconds = timeout;

    // The same bytes seen by the program's own sockets first, then by the library's loop.
    FuzzInput peek(data, size);
    peek.bytes(9);
    while (!peek.empty()) {
        peek.byte();
        const std::vector<uint8_t> datagram = peek.block();
        (void)gvcp::classifyForceIpAnswer(datagram);
        if (gvcp::isDiscoveryAck(datagram)) (void)gvcp::parseDiscoveryAck(datagram);
    }
    ScriptedLink link{input};
    const Vexowire_RETURN result = vexowire::runExchange(link, exchange);
    FUZZ_CHECK(result <= 0xFFFF);
    // The loop ends within its attempts: a peer cannot hold it beyond them.
    FUZZ_CHECK(link.now <= int64_t{attempts} * (int64_t{timeout} * 1000 + 2100) + 2100 || timeout == 0);
    return 0;
}
