// POSIX (Linux) implementation of the echo facility: an unprivileged ICMP datagram socket where the
// system allows one (net.ipv4.ping_group_range), else a raw ICMP socket (root or CAP_NET_RAW).
#include "platform/IcmpEcho.h"

#include "platform/Time.h"
#include "platform/posix/IcmpPacket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr int kDatagramSocket = 1;
constexpr int kRawSocket = 2;

int openSocket(int kind) {
    return ::socket(AF_INET, (kind == kDatagramSocket ? SOCK_DGRAM : SOCK_RAW) | SOCK_CLOEXEC, IPPROTO_ICMP);
}

// Closes the echo's socket on every path.
struct SocketCloser {
    int fd;
    ~SocketCloser() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

IcmpEcho::~IcmpEcho() = default;

IcmpEcho::IcmpEcho(IcmpEcho&& other) noexcept
    : open_(std::exchange(other.open_, false)),
      kind_(other.kind_),
      identifier_(other.identifier_),
      sequence_(other.sequence_),
      library_(std::exchange(other.library_, nullptr)) {}

IcmpEcho& IcmpEcho::operator=(IcmpEcho&& other) noexcept {
    if (this != &other) {
        open_ = std::exchange(other.open_, false);
        kind_ = other.kind_;
        identifier_ = other.identifier_;
        sequence_ = other.sequence_;
        library_ = std::exchange(other.library_, nullptr);
    }
    return *this;
}

IcmpEcho IcmpEcho::open(OpenError& error) {
    IcmpEcho echo;
    for (int kind : {kDatagramSocket, kRawSocket}) {
        const int fd = openSocket(kind);
        if (fd < 0) continue;
        ::close(fd);
        echo.kind_ = kind;
        echo.open_ = true;
        break;
    }
    if (!echo.open_) {
        error = OpenError::Unavailable;
        return echo;
    }
    // A raw socket hears every echo reply that reaches the host; identifier and sequence tell ours.
    std::random_device seed;
    echo.identifier_ = static_cast<uint16_t>(seed());
    echo.sequence_ = static_cast<uint16_t>(seed());
    error = OpenError::None;
    return echo;
}

EchoResult IcmpEcho::echo(uint32_t address, std::span<const uint8_t> payload, uint32_t timeoutMilliseconds) {
    if (!open_) return EchoResult::NoHandle;
    const SocketCloser socket{openSocket(kind_)};
    if (socket.fd < 0) return EchoResult::NoHandle;

    uint16_t identifier = identifier_;
    const uint16_t sequence = ++sequence_;
    if (kind_ == kRawSocket) {
        // Only echo replies reach us; the kernel keeps the rest of the host's ICMP traffic away.
        icmp_filter filter{};
        filter.data = ~(1u << ICMP_ECHOREPLY);
        ::setsockopt(socket.fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    } else {
        // The kernel puts the socket's own number in the identifier and hands us only the replies
        // that carry it; binding now tells us that number.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        socklen_t length = sizeof local;
        if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
            ::getsockname(socket.fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            return EchoResult::NoHandle;
        identifier = ntohs(local.sin_port);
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

    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_addr.s_addr = htonl(address);
    // A send that fails (no route, a neighbour that never answered) means no reply will come.
    if (::sendto(socket.fd, request.data(), request.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&destination),
                 sizeof destination) < 0)
        return EchoResult::NoReply;

    const int64_t deadline = monotonicMicroseconds() + static_cast<int64_t>(timeoutMilliseconds) * 1000;
    for (;;) {
        const int64_t left = deadline - monotonicMicroseconds();
        if (left <= 0) return EchoResult::NoReply;
        pollfd p{socket.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>((left + 999) / 1000));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return EchoResult::NoReply;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(socket.fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                     &fromLength);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            // An ICMP error for our request (a local "host unreachable" among them): no answer.
            return EchoResult::NoReply;
        }
        const std::span<const uint8_t> received(buffer.data(), static_cast<size_t>(n));
        const std::optional<icmp::EchoReply> reply =
            kind_ == kRawSocket ? icmp::parseEchoReplyPacket(received, address)
                                : (ntohl(from.sin_addr.s_addr) == address ? icmp::parseEchoReply(received)
                                                                          : std::nullopt);
        if (reply && reply->identifier == identifier && reply->sequence == sequence) return EchoResult::Reply;
        // Someone else's reply, or a late one to an earlier request: keep waiting for ours.
    }
}

}  // namespace platform
