// Receiving several datagrams per system call into buffers fixed at construction.
#pragma once

#include "platform/Socket.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace platform {

class DatagramBatch {
public:
    // Room for count datagrams of up to capacity bytes each; allocates everything now (throws
    // std::bad_alloc), nothing per receive.
    DatagramBatch(size_t count, size_t capacity);
    ~DatagramBatch();
    DatagramBatch(const DatagramBatch&) = delete;
    DatagramBatch& operator=(const DatagramBatch&) = delete;

    // Waits until at least one datagram has arrived and takes as many as are there, up to count. Returns
    // how many, or -1 when the receive failed. A socket that was shut down returns at once with empty
    // datagrams.
    int receive(UdpSocket& socket);
    // Datagram i of the last receive; truncated ones (longer than capacity) come back empty with truncated set.
    std::span<const uint8_t> datagram(size_t index) const;
    bool truncated(size_t index) const;

private:
    struct Slots;
    std::unique_ptr<Slots> slots_;
};

}  // namespace platform
