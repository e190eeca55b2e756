// POSIX implementation of batched reception: recvmmsg, which returns once at least one datagram is there; on
// Linux with the kernel's drop count (SO_RXQ_OVFL) and, when asked, receive offload (UDP_GRO), whose merged
// datagrams are split again by the segment size the kernel reports.
#include "platform/DatagramBatch.h"

#include "platform/posix/MergedDatagram.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace platform {

namespace {

// A merged datagram holds at most 64 segments and 64 KiB.
constexpr size_t kMostSegments = 64;
// When coalescing, each slot is at least this large, so that one merged datagram always fits in a
// single slot.
constexpr size_t kMergedBytes = 65535;
// Room for two control messages per slot: the 32-bit drop count and the int segment size.
constexpr size_t kControlBytes = CMSG_SPACE(sizeof(uint32_t)) + CMSG_SPACE(sizeof(int));

}  // namespace

// Slot i owns bytes at i * slotBytes and control space at i * kControlBytes. Segments are packed
// one after another across slots, and each received datagram may take at most segments.size() /
// count of them.
struct DatagramBatch::Slots {
    size_t capacity = 0;  // longest datagram accepted
    size_t slotBytes = 0;
    bool coalesce = false;
    std::vector<uint8_t> bytes;
    std::vector<iovec> vectors;
    std::vector<mmsghdr> headers;
    std::vector<uint8_t> control;
    std::vector<gro::Segment> segments;
    size_t segmentCount = 0;
    // Drops since dropBase, kept modulo 2^32: a base of 4294967290 and a reported count of 5 give
    // 11.
    uint64_t drops = 0;
    uint32_t dropBase = 0;  // the system's count when counting began
};

// A count of 0 becomes 1, because receive divides by headers.size(). Example: count 4, capacity
// 1500 and coalescing give slotBytes 65535, 262140 bytes and 256 segments.
DatagramBatch::DatagramBatch(size_t count, size_t capacity, bool coalesce) : slots_(std::make_unique<Slots>()) {
    if (count == 0) count = 1;
    Slots& s = *slots_;
    s.capacity = capacity;
    s.coalesce = coalesce;
    s.slotBytes = coalesce ? std::max(capacity, kMergedBytes) : capacity;
    s.bytes.resize(count * s.slotBytes);
    s.vectors.resize(count);
    s.headers.resize(count);
    s.control.resize(count * kControlBytes);
    s.segments.resize(count * (coalesce ? kMostSegments : 1));
    for (size_t i = 0; i < count; ++i) {
        s.vectors[i].iov_base = s.bytes.data() + i * s.slotBytes;
        s.vectors[i].iov_len = s.slotBytes;
    }
}

DatagramBatch::~DatagramBatch() = default;

// The drop-count option's failure is ignored; without it no count arrives and kernelDrops keeps
// its last value. If the socket refuses receive offload, coalescing is switched off, but the slots
// keep their merged size.
bool DatagramBatch::prepare(UdpSocket& socket) {
    const int fd = static_cast<int>(socket.nativeHandle());
    int on = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
    if (slots_->coalesce && !socket.setReceiveOffload(true)) slots_->coalesce = false;
    return slots_->coalesce;
}

int DatagramBatch::receive(UdpSocket& socket) { return receive(socket, -1); }

// A negative timeout blocks until at least one datagram arrives, and zero only takes what is
// there. It returns the number of segments, 0 on timeout, or -1 with errno set.
int DatagramBatch::receive(UdpSocket& socket, int64_t timeoutMicroseconds) {
    Slots& s = *slots_;
    const int fd = static_cast<int>(socket.nativeHandle());
    // Every header is rebuilt before each call, because recvmmsg overwrites msg_controllen,
    // msg_flags and msg_len.
    auto take = [&](int flags) {
        for (size_t i = 0; i < s.headers.size(); ++i) {
            msghdr& h = s.headers[i].msg_hdr;
            h = msghdr{};
            h.msg_iov = &s.vectors[i];
            h.msg_iovlen = 1;
            h.msg_control = s.control.data() + i * kControlBytes;
            h.msg_controllen = kControlBytes;
            s.headers[i].msg_len = 0;
        }
        int n;
        do {
            n = ::recvmmsg(fd, s.headers.data(), static_cast<unsigned>(s.headers.size()), flags, nullptr);
        } while (n < 0 && errno == EINTR);
        return n;
    };
    // What is there already comes in one call; only an empty socket costs a wait first.
    int n = timeoutMicroseconds < 0 ? take(MSG_WAITFORONE) : take(MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && timeoutMicroseconds >= 0) {
        if (timeoutMicroseconds == 0) return 0;
        pollfd p{fd, POLLIN, 0};
        // Example: 2500000 microseconds becomes 2 seconds and 500000000 nanoseconds.
        const timespec wait{static_cast<time_t>(timeoutMicroseconds / 1000000),
                            static_cast<long>(timeoutMicroseconds % 1000000) * 1000};
        int ready;
        do {
            ready = ::ppoll(&p, 1, &wait, nullptr);
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) return -1;
        if (ready == 0) return 0;
        // A ready socket can be empty again by the time of the read, for instance when another
        // reader took the data; that EAGAIN counts as a timeout.
        n = take(MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    }
    if (n < 0) return -1;

    s.segmentCount = 0;
    // 64 with coalescing, 1 without, because the constructor sized segments as count times this.
    const size_t perSlot = s.segments.size() / s.headers.size();
    for (int i = 0; i < n; ++i) {
        msghdr& h = s.headers[static_cast<size_t>(i)].msg_hdr;
        const uint32_t length = s.headers[static_cast<size_t>(i)].msg_len;
        uint32_t segmentSize = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&h); c != nullptr; c = CMSG_NXTHDR(&h, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
                uint32_t dropped = 0;
                std::memcpy(&dropped, CMSG_DATA(c), sizeof dropped);
                // The kernel reports a running total, not a per-call delta, so each message
                // replaces drops instead of adding to it.
                s.drops = static_cast<uint32_t>(dropped - s.dropBase);
            } else if (c->cmsg_level == SOL_UDP && c->cmsg_type == gro::kUdpOption) {
                int size = 0;
                std::memcpy(&size, CMSG_DATA(c), sizeof size);
                // A size of 0, or no message at all, means the datagram was not merged.
                if (size > 0) segmentSize = static_cast<uint32_t>(size);
            }
        }
        // The offset is slot i's start in bytes; MSG_TRUNC marks a datagram longer than the slot.
        const gro::Received received{static_cast<uint32_t>(static_cast<size_t>(i) * s.slotBytes), length, segmentSize,
                                     (h.msg_flags & MSG_TRUNC) != 0};
        // Each slot has room for as many segments as the kernel merges into one datagram.
        s.segmentCount += gro::splitSegments(
            received, s.capacity, std::span<gro::Segment>(s.segments).subspan(s.segmentCount, perSlot));
    }
    // This counts segments, not datagrams; datagram() and truncated() take segment indexes below
    // this count.
    return static_cast<int>(s.segmentCount);
}

std::span<const uint8_t> DatagramBatch::datagram(size_t index) const {
    // A truncated segment yields an empty span, so its partial bytes are never handed out.
    if (truncated(index)) return {};
    const gro::Segment& g = slots_->segments[index];
    return {slots_->bytes.data() + g.offset, g.length};
}

bool DatagramBatch::truncated(size_t index) const { return slots_->segments[index].truncated; }

uint64_t DatagramBatch::kernelDrops() const { return slots_->drops; }

bool DatagramBatch::countsDrops() { return true; }

// Takes the socket's current drop total as the new base, so later counts start at zero. If
// getsockopt fails or returns too few entries to reach the drops slot, the old base stays.
void DatagramBatch::countDropsFromNow(UdpSocket& socket) {
    uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof info;
    if (::getsockopt(static_cast<int>(socket.nativeHandle()), SOL_SOCKET, SO_MEMINFO, info, &length) == 0 &&
        length > SK_MEMINFO_DROPS * sizeof(uint32_t))
        slots_->dropBase = info[SK_MEMINFO_DROPS];
    slots_->drops = 0;
}

}  // namespace platform
