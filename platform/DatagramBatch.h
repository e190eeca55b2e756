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
    // std::bad_alloc), nothing per receive. coalesce: take runs of equal datagrams that the adapter merged on
    // the way in (receive offload) as one and hand them back one by one, where the system can.
    DatagramBatch(size_t count, size_t capacity, bool coalesce = false);
    ~DatagramBatch();
    DatagramBatch(const DatagramBatch&) = delete;
    DatagramBatch& operator=(const DatagramBatch&) = delete;

    // Readies the socket for this batch: the kernel's drop count with every receive and, when coalescing,
    // receive offload. True when coalescing is on.
    bool prepare(UdpSocket& socket);

    // Waits until at least one datagram has arrived and takes as many as are there, up to count. Returns
    // how many, or -1 when the receive failed. A socket that was shut down returns at once with empty
    // datagrams.
    int receive(UdpSocket& socket);
    // The same, waiting at most timeoutMicroseconds (0: only what is there now); 0 when none came.
    int receive(UdpSocket& socket, int64_t timeoutMicroseconds);
    // Datagram i of the last receive; truncated ones (longer than capacity) come back empty with truncated set.
    std::span<const uint8_t> datagram(size_t index) const;
    bool truncated(size_t index) const;

    // Datagrams the system dropped on this socket for want of buffer space since it was opened, as last
    // reported; always 0 where the system does not say (countsDrops false).
    uint64_t kernelDrops() const;
    static bool countsDrops();
    // Counts drops from now on only: the system's count also holds what the socket turned away while the
    // datagrams were taken another way, and those were not lost.
    void countDropsFromNow(UdpSocket& socket);

private:
    struct Slots;
    std::unique_ptr<Slots> slots_;
};

}  // namespace platform
