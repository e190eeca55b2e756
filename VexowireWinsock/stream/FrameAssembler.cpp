// Reassembly of GVSP blocks into the buffer ring, resend requests and delivery in order.
#include "VexowireWinsock/stream/FrameAssembler.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace vexowire {

namespace {
constexpr size_t kFrameAlignment = 64;
}  // namespace

FrameAssembler::FrameAssembler(const StreamGeometry& geometry, int32_t bufferCount, bool hasCallback,
                               bool hasCamera, AssemblerLink& link)
    : geometry_(geometry), hasCallback_(hasCallback), hasCamera_(hasCamera), link_(link) {
    const uint32_t count = std::max<int64_t>(bufferCount, kMinimumBufferCount);
    // Each frame starts on a cache line of its own.
    const size_t stride = (size_t{geometry_.bufferSize} + kFrameAlignment - 1) / kFrameAlignment * kFrameAlignment;
    // All of them or none: on a 32-bit system the product can pass what a size can hold.
    if (count > SIZE_MAX / stride) throw std::bad_alloc();
    frames_ = platform::LargeMemory(stride * count);
    buffers_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        auto buffer = std::make_unique<FrameBuffer>();
        buffer->data = frames_.data() + stride * i;
        buffer->packetMap = std::make_unique<int8_t[]>(geometry_.packetsPerBlock);
        buffers_.push_back(std::move(buffer));
    }
}

bool FrameAssembler::isRecent(uint16_t blockId) const {
    return std::find(recent_.begin(), recent_.end(), blockId) != recent_.end();
}

FrameBuffer* FrameAssembler::bufferOf(uint16_t blockId) {
    for (auto& buffer : buffers_)
        if (buffer->blockId == blockId) return buffer.get();
    return nullptr;
}

void FrameAssembler::onDatagram(std::span<const uint8_t> datagram) {
    const std::optional<GvspHeader> header = decodeGvspHeader(datagram);
    if (!header || header->status != 0) return;
    currentBlockId_ = header->blockId;

    // Nearly every datagram belongs to the newest frame. Its block id is never among the recent ones (a new
    // frame only starts for an id that is not, and an id joins them only when its buffer is taken for a newer
    // frame), so the newest buffer is looked at first and the searches below are for the rest.
    FrameBuffer& newest = *buffers_[current_];
    if (header->blockId != 0 && newest.blockId == header->blockId) {
        acceptPacket(newest, *header, datagram);
        return;
    }

    if (header->blockId == 0) {
        if (hasCallback_) link_.post(kWordTestPacket);
        return;
    }
    // A late packet of a frame whose buffer was taken for a newer one.
    if (isRecent(header->blockId)) return;

    FrameBuffer* buffer = bufferOf(header->blockId);
    if (buffer == nullptr) {
        if (newest.state == BufferState::Receiving) newest.state = BufferState::Incomplete;
        current_ = (current_ + 1) % bufferCount();
        buffer = buffers_[current_].get();
        recent_[recentPosition_] = buffer->blockId;
        recentPosition_ = (recentPosition_ + 1) % kRecentBlockCount;
        // A slow callback holds reception up rather than letting its buffer be overwritten.
        if (buffer->handedOut.load(std::memory_order_acquire) && !link_.waitReturned(*buffer)) return;
        if (hasCallback_ && buffer->state == BufferState::Incomplete) link_.post(kWordFrameAbandoned);
        if (hasCallback_) link_.post(kWordStartOfTransfer);
        startFrame(header->blockId);
        const uint32_t others = bufferCount() - 1;
        for (uint32_t i = 1; i <= others; ++i) resendCheck(*buffers_[(current_ + i) % bufferCount()]);
        deliverInOrder((current_ + 1) % bufferCount(), others);
    }
    acceptPacket(*buffer, *header, datagram);
}

void FrameAssembler::startFrame(uint16_t blockId) {
    FrameBuffer& buffer = *buffers_[current_];
    buffer.received = 0;
    buffer.requested = 0;
    buffer.blockId = blockId;
    std::memset(buffer.packetMap.get(), 0, geometry_.packetsPerBlock);
    buffer.missing = geometry_.packetsPerBlock;
    buffer.resendPasses = 0;
    buffer.state = BufferState::Receiving;
    buffer.timestamp = 0;
}

void FrameAssembler::acceptPacket(FrameBuffer& buffer, const GvspHeader& header, std::span<const uint8_t> datagram) {
    if (header.packetId >= geometry_.packetsPerBlock) return;
    int8_t& entry = buffer.packetMap[header.packetId];
    if (entry == 1) return;  // duplicate

    const std::span<const uint8_t> payload = datagram.subspan(kGvspHeaderSize);
    uint8_t* place = nullptr;
    uint32_t bytes = 0;
    if (header.format == static_cast<uint8_t>(PacketFormat::Data)) {
        const uint32_t k = header.packetId - 1;  // the leader's id 0 wraps to far out of range
        if (k < geometry_.fullDataPackets) bytes = geometry_.payloadPerPacket;
        else if (k == geometry_.fullDataPackets) bytes = geometry_.lastDataBytes;
        if (bytes != 0) {
            // A short data packet would leave stale bytes in the frame: it does not count, and is asked
            // for again like a lost one.
            if (payload.size() < bytes) return;
            place = buffer.data + static_cast<size_t>(k) * geometry_.payloadPerPacket;
        }
    }

    --buffer.missing;
    entry = 1;
    ++buffer.received;
    switch (header.format) {
        case static_cast<uint8_t>(PacketFormat::Leader):
            buffer.timestamp = leaderTimestamp(datagram);
            break;
        case static_cast<uint8_t>(PacketFormat::Trailer):
            buffer.state = BufferState::Incomplete;
            resendCheck(buffer);
            break;
        case static_cast<uint8_t>(PacketFormat::Data):
            if (place != nullptr) std::memcpy(place, payload.data(), bytes);
            break;
        default:
            break;  // other formats only count as received
    }
    if (buffer.missing == 0) {
        buffer.state = BufferState::Complete;
        deliverInOrder((current_ + 1) % bufferCount(), bufferCount());
    }
}

void FrameAssembler::resendCheck(FrameBuffer& buffer) {
    if (buffer.state != BufferState::Incomplete) return;
    if (++buffer.resendPasses > kMaximumResendPasses) return;
    const uint32_t count = geometry_.packetsPerBlock;
    for (uint32_t id = 0; id < count;) {
        if (buffer.packetMap[id] == 1) {
            ++id;
            continue;
        }
        uint32_t last = id;
        while (last + 1 < count && buffer.packetMap[last + 1] != 1) ++last;
        encodeResendRequest(resendRequest_, buffer.blockId, id, last);
        buffer.requested += last - id + 1;
        if (hasCamera_) link_.sendResend(resendRequest_);
        for (uint32_t i = id; i <= last; ++i) --buffer.packetMap[i];
        id = last + 1;
    }
}

void FrameAssembler::deliverInOrder(uint32_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = (first + i) % bufferCount();
        FrameBuffer& buffer = *buffers_[index];
        if (buffer.state == BufferState::Incomplete) return;
        if (buffer.state != BufferState::Complete) continue;
        if (hasCallback_) {
            buffer.handed = FrameFacts{buffer.blockId, buffer.received, buffer.requested, buffer.timestamp};
            buffer.handedOut.store(true, std::memory_order_release);
            link_.post(static_cast<int32_t>(index));
        }
        buffer.state = BufferState::Free;
    }
}

void FrameAssembler::resendScan() {
    for (uint32_t i = 1; i <= bufferCount(); ++i) {
        FrameBuffer& buffer = *buffers_[(current_ + i) % bufferCount()];
        if (buffer.state == BufferState::Receiving) buffer.state = BufferState::Incomplete;
        resendCheck(buffer);
    }
}

}  // namespace vexowire
