// The stream source: frames cut into leader, data and trailer packets, and the last frames kept for resends.
#include "StreamSource.h"

#include "Protocol.h"

#include <algorithm>

namespace camsim {

using namespace proto;

// Keeps references to config and outbox, which must outlive this object; start is the zero point
// of every leader timestamp.
StreamSource::StreamSource(const CameraConfig& config, Outbox& outbox, TimePoint start)
    : config_(config), outbox_(outbox), start_(start) {}

void StreamSource::onDatagram(ByteView, Endpoint, TimePoint) {}

// Resetting stream_ drops any running stream along with the frames it kept for resends.
void StreamSource::boot() {
    port_ = 0;
    packetSize_ = config_.streamPacketSize;
    dest_ = 0;
    width_ = config_.width;
    height_ = config_.height;
    acquisitionMode_ = 0;
    stream_.reset();
}

void StreamSource::stop() { stream_.reset(); }

bool StreamSource::readRegister(std::uint32_t a, std::uint32_t& v) const {
    switch (a) {
        case 0x0D00: v = port_; return true;
        case 0x0D04: v = packetSize_; return true;
        case 0x0D08: v = delay_; return true;
        case 0x0D18: v = dest_; return true;
    }
    // Only a genicam camera answers the image and acquisition registers; other cameras stop at the
    // stream channel registers.
    if (!config_.genicam) return false;
    switch (a) {
        case 0xC000: v = width_; return true;
        case 0xC004: v = height_; return true;
        case 0xC008: v = 0x01080001; return true;  // Mono8
        // Payload size is one byte per pixel.
        case 0xC00C: v = width_ * height_; return true;
        case 0xC010: case 0xC014: v = 0; return true;
        case 0xC018: v = acquisitionMode_; return true;
    }
    return false;
}

// Stream channel writes are stored raw; masking and clamping happen only when an acquisition
// starts.
bool StreamSource::writeRegister(std::uint32_t a, std::uint32_t v, TimePoint now) {
    switch (a) {
        case 0x0D00: port_ = v; return true;
        case 0x0D04: packetSize_ = v; return true;
        case 0x0D08: delay_ = v; return true;
        case 0x0D18: dest_ = v; return true;
    }
    if (!config_.genicam) return false;
    switch (a) {
        // Width 5 becomes 8 and width 10000 becomes 4096.
        case 0xC000: width_ = std::clamp<std::uint32_t>(v, 8, 4096); return true;
        case 0xC004: height_ = std::clamp<std::uint32_t>(v, 1, 4096); return true;
        case 0xC018: acquisitionMode_ = 0; return true;  // continuous is the only mode
        case 0xC010:
            // Only the value 1 starts an acquisition; other values are accepted and ignored.
            if (v == 1) startAcquisition(now);
            return true;
        case 0xC014:
            // Only an acquisition is stopped here, not a stream begun by start(); a framesLeft of
            // 0 lets takeDuePackets finish the frame in progress and begin no other.
            if (v == 1 && stream_ && stream_->endless) {
                stream_->framesLeft = 0;
                outbox_.log("\"event\":\"acquisition-stop\"", now);
            }
            return true;
    }
    return false;
}

void StreamSource::startAcquisition(TimePoint now) {
    // The stream channel registers say where: the host port in the low 16 bits of 0x0D00, the packet size in
    // the low 16 bits of 0x0D04 (the high bits are flags).
    const unsigned packetSize = std::clamp<unsigned>(packetSize_ & 0xFFFF, 64, 9000);
    // Nothing starts without a destination, and a stream already running stays as it is.
    if (dest_ == 0 || (port_ & 0xFFFF) == 0) {
        outbox_.log("\"event\":\"acquisition-start\",\"error\":\"no stream destination\"", now);
        return;
    }
    // start() checks the sizes and logs the stream; on an error it returns text, nothing is logged
    // here, and any previous stream stays. Width and height up to 4096 give at most 16 MiB, which
    // start accepts.
    if (!start(Endpoint{dest_, static_cast<std::uint16_t>(port_ & 0xFFFF)}, 1, width_ * height_, packetSize,
               config_.frameIntervalMs, 0, now)
             .empty())
        return;
    stream_->endless = true;
    stream_->width = width_;
    stream_->height = height_;
    // A non-null frames switches advance, nextEvent, onResend and takeDuePackets to the fast path.
    // framesLeft stays 1 because nothing on that path counts it down, so frames continue until
    // stop sets it to 0.
    stream_->frames = std::make_unique<StreamFrames>(width_ * height_, packetSize, width_, height_);
}

// Replaces any stream, dropping its resend history and fast-path frames, but carries the block
// counter on so block ids keep counting up.
std::string StreamSource::start(Endpoint to, unsigned frames, unsigned frameSize, unsigned packetSize,
                                unsigned intervalMs, unsigned lossEvery, TimePoint now) {
    if (packetSize < 64 || packetSize > 9000) return "packet size must lie between 64 and 9000";
    if (frameSize == 0 || frameSize > (16u << 20)) return "frame size must lie between 1 and 16 MiB";
    Stream s;
    s.to = to;
    s.framesLeft = frames;
    s.frameSize = frameSize;
    s.packetSize = packetSize;
    s.intervalMs = intervalMs;
    s.lossEvery = lossEvery;
    s.nextFrame = now;
    // The leader announces the frame as a single row frameSize pixels wide.
    s.width = frameSize;
    if (stream_) s.nextBlock = stream_->nextBlock;
    stream_ = std::move(s);
    outbox_.log("\"event\":\"stream-start\",\"to\":" + jsonText(endpointText(to)) +
                    ",\"frames\":" + std::to_string(frames) + ",\"size\":" + std::to_string(frameSize) +
                    ",\"packet_size\":" + std::to_string(packetSize),
                now);
    return {};
}

// Only streams without fast-path frames are sent here, one frame per loop pass while frames are
// due.
void StreamSource::advance(TimePoint now) {
    while (stream_ && !stream_->frames && stream_->framesLeft && now >= stream_->nextFrame) sendFrame(now);
}

namespace {

// An acquisition's packets leave spread over most of the frame interval, on a grid of fine deadlines.
Clock::duration spreadOf(unsigned intervalMs) { return std::chrono::duration_cast<Clock::duration>(Ms(intervalMs)) * 4 / 5; }

}  // namespace

// On the fast path within a frame, the deadline of the next packet; otherwise the next frame's
// start; nothing once framesLeft is 0.
std::optional<TimePoint> StreamSource::nextEvent() const {
    if (!stream_) return std::nullopt;
    const Stream& s = *stream_;
    if (s.frames && s.inFrame)
        return s.frameStart + packetOffset(s.nextPacket, s.frames->packetCount(), spreadOf(s.intervalMs),
                                           std::chrono::microseconds(config_.streamTickUs));
    if (s.framesLeft) return s.nextFrame;
    return std::nullopt;
}

// Block ids run from 1 to 65535: after 65535 the counter wraps to 0 and is moved on to 1.
std::uint16_t StreamSource::takeBlockId() {
    const std::uint16_t block = stream_->nextBlock;
    stream_->nextBlock = static_cast<std::uint16_t>(stream_->nextBlock + 1);
    if (!stream_->nextBlock) stream_->nextBlock = 1;  // block id 0 marks test packets
    return block;
}

// A nextFrame more than one interval behind now restarts the schedule at now. With a 20 ms
// interval, a nextFrame 30 ms late gives frameStart = now; one 10 ms late keeps its deadline, and
// its packets are already due.
void StreamSource::beginFastFrame(TimePoint now) {
    Stream& s = *stream_;
    s.block = takeBlockId();
    s.inFrame = true;
    s.nextPacket = 0;
    // Absolute deadlines keep the frame rate; one that fell far behind starts afresh.
    s.frameStart = s.nextFrame + Ms(s.intervalMs) < now ? now : s.nextFrame;
    s.nextFrame = s.frameStart + Ms(s.intervalMs);
    // Nanoseconds since start_, kept so a resent packet carries the same leader timestamp.
    s.timestamp = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(s.frameStart - start_).count());
    // Only the last 16 blocks can be resent.
    s.sentBlocks.emplace_back(s.block, s.timestamp);
    if (s.sentBlocks.size() > 16) s.sentBlocks.pop_front();
}

// One call can finish a frame and begin the next if both are due, so a late caller catches up in
// one burst.
void StreamSource::takeDuePackets(TimePoint now, StreamBurst& burst) {
    if (!stream_ || !stream_->frames) return;
    Stream& s = *stream_;
    burst.to = s.to;
    const std::uint32_t n = s.frames->packetCount();
    const auto spread = spreadOf(s.intervalMs);
    const auto tick = std::chrono::microseconds(config_.streamTickUs);
    for (;;) {
        if (!s.inFrame) {
            if (!s.framesLeft || now < s.nextFrame) return;
            beginFastFrame(now);
        }
        // Takes every packet whose deadline has passed, in id order.
        while (s.nextPacket < n && s.frameStart + packetOffset(s.nextPacket, n, spread, tick) <= now)
            burst.packets.push_back(s.frames->packet(s.block, s.nextPacket++, s.timestamp));
        if (s.nextPacket < n) return;
        s.inFrame = false;  // a stopped acquisition still finishes the frame it began
    }
}

void StreamSource::sendFrame(TimePoint now) {
    Stream& s = *stream_;
    const std::uint16_t block = takeBlockId();
    // Same packet layout as StreamFrames: a payload of packetSize minus 36, counted by ceiling
    // division.
    unsigned payload = s.packetSize - 36;
    unsigned dataPackets = (s.frameSize + payload - 1) / payload;
    SentFrame frame{block, {}};
    // An 8-byte header plus size zeroed bytes; the leader's 36 extra bytes make it 44 bytes.
    auto header = [&](std::uint8_t format, std::uint32_t packetId, std::size_t size) {
        Bytes b(8 + size, 0);
        storeBe16(b, 2, block);
        b[4] = format;
        b[5] = static_cast<std::uint8_t>(packetId >> 16);
        b[6] = static_cast<std::uint8_t>(packetId >> 8);
        b[7] = static_cast<std::uint8_t>(packetId);
        return b;
    };
    // This path stamps the actual send time, not a scheduled start.
    std::uint64_t ts = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_).count());
    Bytes leader = header(gvspLeader, 0, 36);
    storeBe16(leader, 10, 0x0001);  // payload type: image
    storeBe32(leader, 12, static_cast<std::uint32_t>(ts >> 32));
    storeBe32(leader, 16, static_cast<std::uint32_t>(ts));
    storeBe32(leader, 20, 0x01080001);  // Mono8
    storeBe32(leader, 24, s.width);
    storeBe32(leader, 28, s.height);
    frame.packets.push_back(std::move(leader));
    for (unsigned k = 0; k < dataPackets; ++k) {
        unsigned size = std::min(payload, s.frameSize - k * payload);
        Bytes d = header(gvspData, k + 1, size);
        // Each byte is (block + offset) mod 256, the pattern the fast path also uses.
        for (unsigned i = 0; i < size; ++i) d[8 + i] = static_cast<std::uint8_t>(block + k * payload + i);
        frame.packets.push_back(std::move(d));
    }
    Bytes trailer = header(gvspTrailer, dataPackets + 1, 8);
    storeBe16(trailer, 10, 0x0001);
    storeBe32(trailer, 12, s.height);
    frame.packets.push_back(std::move(trailer));
    // While acquiring, the packets of a frame leave spread over most of the frame interval, as a camera's
    // packet delay spreads them, so that a high packet rate is a steady one and not a burst per frame.
    const auto spread = s.endless ? std::chrono::duration_cast<std::chrono::nanoseconds>(Ms(s.intervalMs)) * 4 / 5
                                  : std::chrono::nanoseconds(0);
    // Packet i is due i/count of the spread after now: with 12 packets and a 40 ms spread, packet
    // 6 leaves at 20 ms. A stream from start() has a zero spread, so all of its packets are due
    // now.
    for (std::size_t i = 0; i < frame.packets.size(); ++i) {
        bool data = i > 0 && i + 1 < frame.packets.size();
        // dataCount runs across frames, so with lossEvery 3 every third data packet of the stream
        // is skipped; it stays in history, so a resend request can still deliver it.
        if (data && s.lossEvery && ++s.dataCount % s.lossEvery == 0) continue;  // held back until asked for
        const auto due = now + std::chrono::duration_cast<Clock::duration>(
                                   spread * static_cast<long>(i) / static_cast<long>(frame.packets.size()));
        outbox_.queue({Channel::Stream, s.to, false, frame.packets[i], due});
    }
    s.history.push_back(std::move(frame));
    // Frames kept for resend requests: the last 16, and no more than 64 MiB of them.
    while (s.history.size() > 16 || (s.history.size() > 1 && s.history.size() * std::size_t(s.frameSize) > (64u << 20)))
        s.history.pop_front();
    // An acquisition never counts down; it ends only when AcquisitionStop sets framesLeft to 0.
    if (!s.endless) --s.framesLeft;
    // An acquisition keeps its frame rate on absolute deadlines; one that fell far behind starts afresh.
    s.nextFrame = s.endless ? s.nextFrame + Ms(s.intervalMs) : now + Ms(s.intervalMs);
    // A schedule more than one interval behind restarts from now rather than sending a run of late
    // frames.
    if (s.nextFrame + Ms(s.intervalMs) < now) s.nextFrame = now + Ms(s.intervalMs);
}

// Reads the block id at bytes 2-3 and the first and last packet ids at 4 and 8, all big-endian.
void StreamSource::onResend(ByteView p, TimePoint now, std::string& extra) {
    if (p.size() < 12) {
        extra = ",\"error\":\"short\"";
        return;
    }
    std::uint16_t block = loadBe16(p, 2);
    std::uint32_t first = loadBe32(p, 4), last = loadBe32(p, 8);
    extra = ",\"block_id\":" + std::to_string(block) + ",\"first\":" + std::to_string(first) +
            ",\"last\":" + std::to_string(last);
    // With no stream, only the request's fields are logged.
    if (!stream_) return;
    // The fast path rebuilds the packets from the block id and its stored timestamp instead of
    // keeping copies.
    if (stream_->frames) {
        for (const auto& [sentBlock, timestamp] : stream_->sentBlocks) {
            if (sentBlock != block) continue;
            unsigned sent = 0;
            // Ids stop at the last packet of the frame and after 100000 packets; a first id of 5
            // with a last id of 3 sends nothing and logs resent 0.
            for (std::uint32_t id = first; id <= last && id < stream_->frames->packetCount() && sent < 100000; ++id, ++sent)
                outbox_.queue({Channel::Stream, stream_->to, false, stream_->frames->packetBytes(block, id, timestamp), now});
            extra += ",\"resent\":" + std::to_string(sent);
            return;
        }
        extra += ",\"resent\":0";
        return;
    }
    // The copy path resends the kept packets, including those held back by lossEvery.
    for (auto& f : stream_->history) {
        if (f.blockId != block) continue;
        unsigned sent = 0;
        for (std::uint32_t id = first; id <= last && id < f.packets.size() && sent < 100000; ++id, ++sent)
            outbox_.queue({Channel::Stream, stream_->to, false, f.packets[id], now});
        extra += ",\"resent\":" + std::to_string(sent);
        return;
    }
    extra += ",\"resent\":0";
}

}  // namespace camsim
