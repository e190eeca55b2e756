// The fast path's system calls: UDP_SEGMENT sends for runs of equal packets, sendmmsg for the rest.
#include "StreamSender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/udp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifndef UDP_SEGMENT
// Defined here only when the system headers lack it, so the control message below still builds.
#define UDP_SEGMENT 103
#endif

namespace camsim {

namespace {

// The kernel takes at most 64 segments and 64 KiB of payload per segmented send.
constexpr std::size_t kMostSegments = 64;
// Each extension of a run checks its total payload against this before taking one more packet.
constexpr std::size_t kMostSegmentedBytes = 65000;
// At most this many messages per sendmmsg batch, which also bounds the reused vectors.
constexpr std::size_t kBatch = 256;

sockaddr_in address(Endpoint to) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(to.port);
    a.sin_addr.s_addr = htonl(to.ip);
    return a;
}

// A leader or trailer has no payload and gets one iovec, a data packet two; the const_cast only
// satisfies iovec's pointer type, since the send only reads them.
void addParts(std::vector<iovec>& parts, const StreamPacket& p) {
    parts.push_back({const_cast<std::uint8_t*>(p.head.data()), p.headSize});
    if (!p.payload.empty()) parts.push_back({const_cast<std::uint8_t*>(p.payload.data()), p.payload.size()});
}

}  // namespace

// Cuts the burst into runs of equal-size packets. With sizes 44, ten times 1500 and 16, the leader
// goes as a single, the ten go as one segmented send and the trailer goes as a single. Singles
// pending before a run are flushed first, so the packets keep their order.
void StreamSender::send(int fd, const StreamBurst& burst) {
    const auto& packets = burst.packets;
    std::size_t singlesFrom = 0;
    for (std::size_t i = 0; i < packets.size();) {
        std::size_t end = i + 1;
        if (offload_) {
            const std::size_t size = packets[i].size();
            // A run grows while the next packet has the same size, stays under 64 segments and
            // keeps its total within kMostSegmentedBytes.
            while (end < packets.size() && end - i < kMostSegments && (end - i + 1) * size <= kMostSegmentedBytes &&
                   packets[end].size() == size)
                ++end;
        }
        // A run of one stays among the pending singles.
        if (end - i >= 2 && offload_) {
            sendSingles(fd, burst, singlesFrom, i - singlesFrom);
            // A refused segmented send is repeated packet by packet; a send lost to a full buffer
            // counts as done.
            if (!sendSegmented(fd, burst, i, end - i)) sendSingles(fd, burst, i, end - i);
            singlesFrom = end;
        }
        i = end;
    }
    // The singles after the last run.
    sendSingles(fd, burst, singlesFrom, packets.size() - singlesFrom);
}

// firstPart_ records where each message's iovecs start in parts_, because a packet has one or two;
// the message headers point into parts_ only after it is filled.
void StreamSender::sendSingles(int fd, const StreamBurst& burst, std::size_t first, std::size_t count) {
    sockaddr_in to = address(burst.to);
    for (std::size_t at = 0; at < count; at += kBatch) {
        const std::size_t n = std::min(kBatch, count - at);
        parts_.clear();
        parts_.reserve(2 * n);
        messages_.assign(n, mmsghdr{});
        firstPart_.resize(n);
        auto& firstPart = firstPart_;
        for (std::size_t i = 0; i < n; ++i) {
            firstPart[i] = parts_.size();
            addParts(parts_, burst.packets[first + at + i]);
        }
        for (std::size_t i = 0; i < n; ++i) {
            msghdr& h = messages_[i].msg_hdr;
            h.msg_name = &to;
            h.msg_namelen = sizeof to;
            h.msg_iov = parts_.data() + firstPart[i];
            h.msg_iovlen = (i + 1 < n ? firstPart[i + 1] : parts_.size()) - firstPart[i];
        }
        // sendmmsg may take fewer messages than offered, so the loop resumes at the first unsent
        // one; an error or zero ends this batch and its remaining packets are lost.
        for (std::size_t sent = 0; sent < n;) {
            const int k = ::sendmmsg(fd, messages_.data() + sent, static_cast<unsigned>(n - sent), 0);
            if (k <= 0) break;
            sent += static_cast<std::size_t>(k);
        }
    }
}

// Hands the whole run to the kernel as one buffer, with the first packet's size as the segment
// size; since every packet in the run has that size, each segment is exactly one packet.
bool StreamSender::sendSegmented(int fd, const StreamBurst& burst, std::size_t first, std::size_t count) {
    sockaddr_in to = address(burst.to);
    parts_.clear();
    for (std::size_t i = 0; i < count; ++i) addParts(parts_, burst.packets[first + i]);
    // Zeroed and aligned for cmsghdr, sized for the single 16-bit option value.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(std::uint16_t))] = {};
    msghdr h{};
    h.msg_name = &to;
    h.msg_namelen = sizeof to;
    h.msg_iov = parts_.data();
    h.msg_iovlen = parts_.size();
    h.msg_control = control;
    h.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&h);
    c->cmsg_level = SOL_UDP;
    c->cmsg_type = UDP_SEGMENT;
    c->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
    const auto segment = static_cast<std::uint16_t>(burst.packets[first].size());
    std::memcpy(CMSG_DATA(c), &segment, sizeof segment);
    if (::sendmsg(fd, &h, 0) >= 0) return true;
    // A kernel or device without segmentation offload refuses the send: one datagram per packet from now on.
    if (errno == EINVAL || errno == EIO || errno == ENOPROTOOPT || errno == EOPNOTSUPP) offload_ = false;
    // A full socket buffer loses the run, as a full link would.
    return errno == EAGAIN || errno == ENOBUFS;
}

}  // namespace camsim
