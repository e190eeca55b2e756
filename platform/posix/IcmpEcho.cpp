// POSIX (Linux) implementation of the echo facility: an unprivileged ICMP datagram socket where the
// system allows one (net.ipv4.ping_group_range), else a raw ICMP socket (root or CAP_NET_RAW).
#include "platform/IcmpEcho.h"

#include "platform/Time.h"
#include "platform/UniqueHandle.h"
#include "platform/posix/IcmpPacket.h"
#include "platform/posix/SocketAddress.h"

#include <arpa/inet.h>
#include <cerrno>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <vector>

namespace platform {

namespace {

constexpr int kDatagramSocket = 1;
constexpr int kRawSocket = 2;

int openSocket(int kind) {
    return ::socket(AF_INET, (kind == kDatagramSocket ? SOCK_DGRAM : SOCK_RAW) | SOCK_CLOEXEC, IPPROTO_ICMP);
}

}  // namespace

struct IcmpEcho::State {
    // How echoes are sent here: an unprivileged ICMP datagram socket, or a raw ICMP socket.
    int kind = 0;
    // A per-process value that makes our raw echoes ours.
    uint16_t identifier = 0;
    uint16_t sequence = 0;
};

IcmpEcho IcmpEcho::open(OpenError& error) {
    IcmpEcho echo;
    int usable = 0;
    for (int kind : {kDatagramSocket, kRawSocket}) {
        if (!SocketHandle(openSocket(kind)).isValid()) continue;
        usable = kind;
        break;
    }
    if (usable == 0) {
        error = OpenError::Unavailable;
        return echo;
    }
    echo.state_ = std::make_unique<State>();
    echo.state_->kind = usable;
    // A raw socket hears every echo reply that reaches the host; identifier and sequence tell ours.
    std::random_device seed;
    echo.state_->identifier = static_cast<uint16_t>(seed());
    echo.state_->sequence = static_cast<uint16_t>(seed());
    error = OpenError::None;
    return echo;
}

EchoResult IcmpEcho::echo(uint32_t address, std::span<const uint8_t> payload, uint32_t timeoutMilliseconds) {
    if (!state_) return EchoResult::NoHandle;
    const SocketHandle socket(openSocket(state_->kind));
    if (!socket.isValid()) return EchoResult::NoHandle;
    const int fd = static_cast<int>(socket.get());

    uint16_t identifier = state_->identifier;
    const uint16_t sequence = ++state_->sequence;
    if (state_->kind == kRawSocket) {
        // Only echo replies reach us; the kernel keeps the rest of the host's ICMP traffic away.
        icmp_filter filter{};
        filter.data = ~(1u << ICMP_ECHOREPLY);
        ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    } else {
        // The kernel puts the socket's own number in the identifier and hands us only the replies
        // that carry it; binding now tells us that number.
        sockaddr_in local = posix::toSockaddr(0, 0);
        socklen_t length = sizeof local;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            return EchoResult::NoHandle;
        identifier = posix::toEndpoint(local).port;
    }

    std::vector<uint8_t> request;
    std::vector<uint8_t> buffer;
    try {
        request = icmp::encodeEchoRequest(identifier, sequence, payload);
        // An IPv4 header of at most 60 bytes, the ICMP header and an echo of our payload.
        buffer.resize(60 + icmp::kHeaderLength + payload.size() + 64);
    } catch (const std::bad_alloc&) {
        return EchoResult::NoMemory;
    }

    const sockaddr_in destination = posix::toSockaddr(address, 0);
    // A send that fails (no route, a neighbour that never answered) means no reply will come.
    if (::sendto(fd, request.data(), request.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&destination),
                 sizeof destination) < 0)
        return EchoResult::NoReply;

    const int64_t deadline = monotonicMicroseconds() + static_cast<int64_t>(timeoutMilliseconds) * 1000;
    for (;;) {
        const int64_t left = deadline - monotonicMicroseconds();
        if (left <= 0) return EchoResult::NoReply;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>((left + 999) / 1000));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return EchoResult::NoReply;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                     &fromLength);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            // An ICMP error for our request (a local "host unreachable" among them): no answer.
            return EchoResult::NoReply;
        }
        const std::span<const uint8_t> received(buffer.data(), static_cast<size_t>(n));
        const std::optional<icmp::EchoReply> reply =
            state_->kind == kRawSocket ? icmp::parseEchoReplyPacket(received, address)
            : posix::toEndpoint(from).address == address ? icmp::parseEchoReply(received)
                                                         : std::nullopt;
        if (reply && reply->identifier == identifier && reply->sequence == sequence) return EchoResult::Reply;
        // Someone else's reply, or a late one to an earlier request: keep waiting for ours.
    }
}

// Here, where the state is complete.
IcmpEcho::IcmpEcho() = default;
IcmpEcho::~IcmpEcho() = default;
IcmpEcho::IcmpEcho(IcmpEcho&& other) noexcept = default;
IcmpEcho& IcmpEcho::operator=(IcmpEcho&& other) noexcept = default;

}  // namespace platform
