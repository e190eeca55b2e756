// camsim's sender of the fast path: a frame's due packets leave in few system calls, runs of equal packets as
// one segmentation-offload send where the kernel has it, else many datagrams per sendmmsg.
#pragma once

#include "StreamFrames.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <vector>

namespace camsim {

class StreamSender {
public:
    // offload: use UDP segmentation offload for runs of equal packets (a receiver then gets them as one
    // coalesced send); off, every packet is a datagram of its own from the start, as a camera sends.
    explicit StreamSender(bool offload) : offload_(offload) {}

    // Sends the burst's packets in order on the socket; packets the socket refuses are lost, as on a network.
    void send(int fd, const StreamBurst& burst);
    bool offloading() const { return offload_; }

private:
    void sendSingles(int fd, const StreamBurst& burst, std::size_t first, std::size_t count);
    bool sendSegmented(int fd, const StreamBurst& burst, std::size_t first, std::size_t count);

    bool offload_;
    std::vector<iovec> parts_;
    std::vector<mmsghdr> messages_;
    std::vector<std::size_t> firstPart_;
};

}  // namespace camsim
