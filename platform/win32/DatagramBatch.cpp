// Windows implementation of batched reception: Winsock has no call that takes several datagrams, so one
// recvfrom per datagram, as many as are waiting, up to the batch's count.
#include "platform/DatagramBatch.h"

#include <winsock2.h>

#include <vector>

namespace platform {

namespace {

// A receive waits at most this long, so that a stream being closed never waits on a datagram that does
// not come (Winsock need not end a blocked receive on shutdown).
constexpr long kLongestWaitMicroseconds = 50000;

bool readable(SOCKET socket, long timeoutMicroseconds) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    timeval tv{};
    tv.tv_sec = timeoutMicroseconds / 1000000;
    tv.tv_usec = timeoutMicroseconds % 1000000;
    return ::select(0, &set, nullptr, nullptr, &tv) > 0;
}

// Bytes of the next waiting datagram, 0 when none waits (or it is empty).
u_long nextDatagramBytes(SOCKET socket) {
    u_long bytes = 0;
    return ::ioctlsocket(socket, FIONREAD, &bytes) == 0 ? bytes : 0;
}

}  // namespace

struct DatagramBatch::Slots {
    size_t capacity = 0;
    std::vector<uint8_t> bytes;
    std::vector<size_t> lengths;
    std::vector<uint8_t> truncated;
};

// Winsock merges nothing on the way in: coalesce changes nothing here.
DatagramBatch::DatagramBatch(size_t count, size_t capacity, bool) : slots_(std::make_unique<Slots>()) {
    if (count == 0) count = 1;
    slots_->capacity = capacity;
    slots_->bytes.resize(count * capacity);
    slots_->lengths.resize(count);
    slots_->truncated.resize(count);
}

DatagramBatch::~DatagramBatch() = default;

bool DatagramBatch::prepare(UdpSocket&) { return false; }

int DatagramBatch::receive(UdpSocket& socket) { return receive(socket, kLongestWaitMicroseconds); }

int DatagramBatch::receive(UdpSocket& socket, int64_t timeoutMicroseconds) {
    const SOCKET s = static_cast<SOCKET>(socket.nativeHandle());
    const long wait = timeoutMicroseconds < 0 || timeoutMicroseconds > kLongestWaitMicroseconds
                          ? kLongestWaitMicroseconds
                          : static_cast<long>(timeoutMicroseconds);
    if (!readable(s, wait)) return 0;
    const size_t count = slots_->lengths.size();
    size_t taken = 0;
    while (taken < count) {
        char* into = reinterpret_cast<char*>(slots_->bytes.data() + taken * slots_->capacity);
        const int n = ::recvfrom(s, into, static_cast<int>(slots_->capacity), 0, nullptr, nullptr);
        if (n != SOCKET_ERROR) {
            slots_->lengths[taken] = static_cast<size_t>(n);
            slots_->truncated[taken] = 0;
            ++taken;
        } else {
            const int error = ::WSAGetLastError();
            if (error == WSAEMSGSIZE) {
                slots_->lengths[taken] = 0;
                slots_->truncated[taken] = 1;
                ++taken;
            } else if (error == WSAECONNRESET || error == WSAENETRESET) {
                // The ICMP report of an earlier send, not a datagram: look for the next one.
            } else if (error == WSAEINTR) {
                continue;
            } else {
                // Nothing more (WSAEWOULDBLOCK), or the socket was shut down or closed.
                return taken > 0 ? static_cast<int>(taken) : (error == WSAEWOULDBLOCK ? 0 : -1);
            }
        }
        if (nextDatagramBytes(s) == 0) break;
    }
    return static_cast<int>(taken);
}

std::span<const uint8_t> DatagramBatch::datagram(size_t index) const {
    if (truncated(index)) return {};
    return {slots_->bytes.data() + index * slots_->capacity, slots_->lengths[index]};
}

bool DatagramBatch::truncated(size_t index) const { return slots_->truncated[index] != 0; }

// Winsock does not say how many datagrams it dropped.
uint64_t DatagramBatch::kernelDrops() const { return 0; }

bool DatagramBatch::countsDrops() { return false; }

void DatagramBatch::countDropsFromNow(UdpSocket&) {}

}  // namespace platform
