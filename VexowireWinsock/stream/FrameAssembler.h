// The stream receiver's logic apart from its socket and threads: the buffer ring, the packet maps, resend
// requests, the silence scan and delivery in order. Its owner serialises onDatagram and resendScan.
#pragma once

#include "VexowireWinsock/stream/Gvsp.h"
#include "platform/LargeMemory.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vexowire {

enum class BufferState : uint8_t { Receiving = 1, Incomplete = 2, Complete = 3, Free = 4 };

// Pipe words besides buffer indexes.
inline constexpr int32_t kWordStartOfTransfer = -1;
inline constexpr int32_t kWordFrameAbandoned = -2;
inline constexpr int32_t kWordTestPacket = -3;

inline constexpr uint32_t kMinimumBufferCount = 3;
inline constexpr uint32_t kRecentBlockCount = 16;
inline constexpr uint32_t kMaximumResendPasses = 5;

// What the delivery side reports of a frame; taken when the frame is handed out, so that it never reads
// fields the receiver may be changing.
struct FrameFacts {
    uint16_t blockId = 0;
    uint32_t received = 0;
    uint32_t requested = 0;
    uint64_t timestamp = 0;
};

struct FrameBuffer {
    uint8_t* data = nullptr;              // buffer size bytes in the assembler's memory, never moved
    std::unique_ptr<int8_t[]> packetMap;  // 1 received, 0 not, one less per resend request
    uint32_t requested = 0;
    uint32_t received = 0;
    uint32_t missing = 0;
    uint32_t resendPasses = 0;
    uint16_t blockId = 0;
    BufferState state = BufferState::Free;
    uint64_t timestamp = 0;
    // Set while the buffer is queued for or inside the caller's callback.
    std::atomic<bool> handedOut{false};
    FrameFacts handed;
};

// What the assembler needs from the stream around it.
class AssemblerLink {
public:
    virtual ~AssemblerLink() = default;
    // Sends a 20-byte resend request to the camera; only called when the stream has a camera.
    virtual void sendResend(std::span<const uint8_t> request) = 0;
    // Queues one word for the delivery thread, in order.
    virtual void post(int32_t word) = 0;
    // Waits until the caller is done with a handed-out buffer; false when the stream is closing.
    virtual bool waitReturned(FrameBuffer& buffer) = 0;
};

class FrameAssembler {
public:
    // Allocates every buffer and map now (throws std::bad_alloc); nothing is allocated per datagram. The frames
    // lie in one piece of memory on large pages where the system offers them: at high packet rates the copy
    // into the frames otherwise waits on address translation as much as on the copy itself.
    FrameAssembler(const StreamGeometry& geometry, int32_t bufferCount, bool hasCallback, bool hasCamera,
                   AssemblerLink& link);

    // One received datagram, whole (the receive buffer holds at most payload per packet + 8 bytes).
    void onDatagram(std::span<const uint8_t> datagram);

    // The silence scan (when the camera fell silent, see ReceiveLoop): receiving frames count as incomplete and
    // incomplete ones are asked for again.
    void resendScan();

    uint32_t bufferCount() const { return static_cast<uint32_t>(buffers_.size()); }
    FrameBuffer& buffer(uint32_t index) { return *buffers_[index]; }
    const StreamGeometry& geometry() const { return geometry_; }
    uint16_t currentBlockId() const { return currentBlockId_; }
    uint32_t currentBuffer() const { return current_; }

private:
    void startFrame(uint16_t blockId);
    void acceptPacket(FrameBuffer& buffer, const GvspHeader& header, std::span<const uint8_t> datagram);
    void resendCheck(FrameBuffer& buffer);
    // Hands complete frames to the delivery thread, oldest first, over count buffers from first on.
    void deliverInOrder(uint32_t first, uint32_t count);
    bool isRecent(uint16_t blockId) const;
    FrameBuffer* bufferOf(uint16_t blockId);

    const StreamGeometry geometry_;
    const bool hasCallback_;
    const bool hasCamera_;
    AssemblerLink& link_;
    platform::LargeMemory frames_;
    std::vector<std::unique_ptr<FrameBuffer>> buffers_;
    uint32_t current_ = 0;
    std::array<uint16_t, kRecentBlockCount> recent_{};
    uint32_t recentPosition_ = 0;
    uint16_t currentBlockId_ = 0;
    std::array<uint8_t, kResendRequestSize> resendRequest_{};
};

}  // namespace vexowire
