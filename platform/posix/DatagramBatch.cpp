// POSIX implementation of batched reception: recvmmsg, which returns once at least one datagram is there.
#include "platform/DatagramBatch.h"

#include <cerrno>
#include <sys/socket.h>
#include <vector>

namespace platform {

struct DatagramBatch::Slots {
    size_t capacity = 0;
    std::vector<uint8_t> bytes;
    std::vector<iovec> vectors;
    std::vector<mmsghdr> headers;
};

DatagramBatch::DatagramBatch(size_t count, size_t capacity) : slots_(std::make_unique<Slots>()) {
    if (count == 0) count = 1;
    slots_->capacity = capacity;
    slots_->bytes.resize(count * capacity);
    slots_->vectors.resize(count);
    slots_->headers.resize(count);
    for (size_t i = 0; i < count; ++i) {
        slots_->vectors[i].iov_base = slots_->bytes.data() + i * capacity;
        slots_->vectors[i].iov_len = capacity;
    }
}

DatagramBatch::~DatagramBatch() = default;

int DatagramBatch::receive(UdpSocket& socket) {
    for (size_t i = 0; i < slots_->headers.size(); ++i) {
        msghdr& h = slots_->headers[i].msg_hdr;
        h = msghdr{};
        h.msg_iov = &slots_->vectors[i];
        h.msg_iovlen = 1;
        slots_->headers[i].msg_len = 0;
    }
    int n;
    do {
        n = ::recvmmsg(static_cast<int>(socket.nativeHandle()), slots_->headers.data(),
                       static_cast<unsigned>(slots_->headers.size()), MSG_WAITFORONE, nullptr);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : n;
}

std::span<const uint8_t> DatagramBatch::datagram(size_t index) const {
    if (truncated(index)) return {};
    return {slots_->bytes.data() + index * slots_->capacity, slots_->headers[index].msg_len};
}

bool DatagramBatch::truncated(size_t index) const {
    return (slots_->headers[index].msg_hdr.msg_flags & MSG_TRUNC) != 0;
}

}  // namespace platform
