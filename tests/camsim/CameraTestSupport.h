// Hand-built GVCP and flash-loader datagrams and a camera model driven by a test clock, for the model's tests.
#pragma once

#include "Camera.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace camsimtest {

using camsim::Bytes;

// Bytes written out field by field, so that the model's own codec is not what checks itself.
inline void be16(Bytes& b, unsigned v) { b.push_back(std::uint8_t(v >> 8)), b.push_back(std::uint8_t(v)); }
// Writes the high 16 bits first, then the low 16, so 0x0A000003 becomes 0A 00 00 03.
inline void be32(Bytes& b, std::uint32_t v) { be16(b, v >> 16), be16(b, v & 0xFFFF); }
// Least significant byte first: 0x00010000 becomes 00 00 01 00.
inline void le32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
// Uses at(), so reading past the end throws std::out_of_range instead of reading stray memory.
inline unsigned get16(const Bytes& b, std::size_t at) { return (unsigned(b.at(at)) << 8) | b.at(at + 1); }
inline std::uint32_t get32(const Bytes& b, std::size_t at) { return (get16(b, at) << 16) | get16(b, at + 2); }
// The top byte is widened to 32 bits before the shift by 24, so a byte of 0x80 or more lands in
// bit 31 rather than in a signed int.
inline std::uint32_t getLe32(const Bytes& b, std::size_t at) {
    return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (std::uint32_t(b.at(at + 3)) << 24);
}

// Builds the 8-byte header (0x42, flags, command, payload length, request id, each 16-bit field
// big-endian) and appends the payload unchanged, so the length field always matches the bytes that
// follow.
inline Bytes gvcp(unsigned cmd, unsigned reqId, const Bytes& payload, unsigned flags = 0x01) {
    Bytes b = {0x42, std::uint8_t(flags)};
    be16(b, cmd);
    be16(b, unsigned(payload.size()));
    be16(b, reqId);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
// One big-endian address per entry; an empty list gives a command with a zero-length payload.
inline Bytes readreg(unsigned reqId, std::initializer_list<std::uint32_t> addresses) {
    Bytes p;
    for (auto a : addresses) be32(p, a);
    return gvcp(0x0080, reqId, p);
}
inline Bytes writereg(unsigned reqId, std::uint32_t address, std::uint32_t value) {
    Bytes p;
    be32(p, address), be32(p, value);
    return gvcp(0x0082, reqId, p);
}
// The address is followed by a zero 16-bit field and then the 16-bit byte count.
inline Bytes readmem(unsigned reqId, std::uint32_t address, unsigned count) {
    Bytes p;
    be32(p, address), be16(p, 0), be16(p, count);
    return gvcp(0x0084, reqId, p);
}
inline Bytes writemem(unsigned reqId, std::uint32_t address, const Bytes& data) {
    Bytes p;
    be32(p, address);
    p.insert(p.end(), data.begin(), data.end());
    return gvcp(0x0086, reqId, p);
}
// Fills a zeroed 56-byte payload: the top two MAC bytes go to offsets 2 and 3 and the low four to
// 4..7, then IP, mask and gateway at 20, 36 and 52, all big-endian. For MAC 0x003053112233, bytes
// 2..7 read 00 30 53 11 22 33. The request id is always 1.
inline Bytes forceip(std::uint64_t mac, std::uint32_t ip, std::uint32_t mask, std::uint32_t gw) {
    Bytes p(56, 0);
    p[2] = std::uint8_t(mac >> 40), p[3] = std::uint8_t(mac >> 32);
    for (int i = 0; i < 4; ++i) {
        p[4 + i] = std::uint8_t(mac >> (24 - 8 * i));
        p[20 + i] = std::uint8_t(ip >> (24 - 8 * i));
        p[36 + i] = std::uint8_t(mask >> (24 - 8 * i));
        p[52 + i] = std::uint8_t(gw >> (24 - 8 * i));
    }
    return gvcp(0x0004, 1, p);
}
// A flash-loader request is a 16-byte little-endian header (magic, command, sequence, payload
// length) followed by the payload.
inline Bytes flashRequest(std::uint32_t command, std::uint32_t seq, const Bytes& payload, std::uint32_t magic = 0x12345678) {
    Bytes b;
    le32(b, magic), le32(b, command), le32(b, seq), le32(b, std::uint32_t(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
inline Bytes flashBegin(std::uint32_t length, std::uint32_t seq = 0) {
    Bytes p;
    le32(p, 0x00010000), le32(p, length);
    return flashRequest(1, seq, p);
}
// The data payload is padded with 0xEE to 520 bytes: the 8-byte offset and length fields plus at
// most 512 data bytes. A 100-byte chunk thus carries 412 filler bytes, while its length field
// still says 100.
inline Bytes flashData(std::uint32_t offset, const Bytes& chunk, std::uint32_t seq = 0) {
    Bytes p;
    le32(p, offset), le32(p, std::uint32_t(chunk.size()));
    p.insert(p.end(), chunk.begin(), chunk.end());
    p.resize(520, 0xEE);
    return flashRequest(2, seq, p);
}
inline Bytes flashEnd(std::uint32_t seq = 0) { return flashRequest(3, seq, {}); }

constexpr std::uint32_t hostIp = 0x0A4D0101;  // 10.77.1.1
constexpr std::uint32_t camIp = 0x0A4D0114;   // 10.77.1.20

// One camera model, a test clock and helpers that send a datagram and collect what is due at once.
class CameraFixture : public ::testing::Test {
protected:
    static camsim::CameraConfig defaultConfig() {
        camsim::CameraConfig c;
        c.name = "cam1";
        c.mac = 0x003053112233ull;
        c.ip = camIp;
        c.mask = 0xFFFFFF00;
        c.gateway = 0;
        c.serial = "SN4711";
        c.rebootMs = 300;
        c.programmingMs = 300;
        c.xml = "<xml/>";
        return c;
    }
    // Replaces any earlier model, so a test can call this again with its own configuration after
    // SetUp has built the default one.
    void make(const camsim::CameraConfig& c) {
        camera = std::make_unique<camsim::Camera>(c, now);
        camera->takeLinkActions();
    }
    void SetUp() override { make(defaultConfig()); }

    // Collects only what is due at the current time; answers the model schedules for later stay
    // queued until tick moves the clock and a later takeDue picks them up.
    std::vector<camsim::Outgoing> send(camsim::Channel ch, const Bytes& bytes, camsim::Endpoint from) {
        camera->onDatagram(ch, bytes, from, now);
        return camera->takeDue(now);
    }
    std::vector<camsim::Outgoing> gv(const Bytes& bytes, camsim::Endpoint from = host) {
        return send(camsim::Channel::Gvcp, bytes, from);
    }
    // The single acknowledge a command gets; fails the test when there is not exactly one.
    Bytes ack(const Bytes& bytes, camsim::Endpoint from = host) {
        auto out = gv(bytes, from);
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? Bytes{} : out[0].bytes;
    }
    // Only checks that the answer's first 16-bit field is zero.
    void takeControl(camsim::Endpoint from = host) { ASSERT_EQ(get16(ack(writereg(99, 0x0A00, 3), from), 0), 0u); }
    // The clock moves only here, so time in these tests passes only when a test says so.
    void tick(unsigned ms) {
        now += camsim::Ms(ms);
        camera->advance(now);
    }
    // Sends a whole image to a flash loader and lets it program: the image is stored when this returns.
    void storeImage(camsim::Channel ch, const Bytes& image) {
        // Only the Bin channel gets counted sequence numbers; the others send 0 in every request.
        // For a 1200-byte image on Bin: begin has seq 1, the chunks at 0, 512 and 1024 (the last
        // one 176 bytes) have 2, 3 and 4, and end has 5.
        const bool counted = ch == camsim::Channel::Bin;
        std::uint32_t seq = 0;
        send(ch, flashBegin(std::uint32_t(image.size()), counted ? ++seq : 0), host);
        for (std::size_t off = 0; off < image.size(); off += 512) {
            Bytes chunk(image.begin() + off, image.begin() + std::min(image.size(), off + 512));
            send(ch, flashData(std::uint32_t(off), chunk, counted ? ++seq : 0), host);
        }
        send(ch, flashEnd(counted ? ++seq : 0), host);
        // Advancing by the configured programming time is what lets the image be stored before
        // this returns.
        tick(camera->config().programmingMs);
    }
    // The camera's log lines that hold every one of the texts.
    std::vector<std::string> logLines(std::initializer_list<std::string> parts) const {
        std::vector<std::string> found;
        for (const auto& line : camera->log()) {
            bool all = true;
            for (const auto& p : parts) all = all && line.find(p) != std::string::npos;
            if (all) found.push_back(line);
        }
        return found;
    }
    // A register as a host reads it (READREG); fails the test when the camera does not answer with success.
    std::uint32_t readRegister(std::uint32_t address, camsim::Endpoint from = host) {
        // A successful answer is 12 bytes: the 8-byte header and the 4-byte value at offset 8. The
        // size check before get16 keeps a missing answer from throwing, and any other size yields
        // 0xFFFFFFFF.
        Bytes a = ack(readreg(900, {address}), from);
        EXPECT_EQ(a.size(), 12u);
        EXPECT_EQ(a.size() >= 2 ? get16(a, 0) : 0xFFFFu, 0u) << std::hex << address;
        return a.size() == 12 ? get32(a, 8) : 0xFFFFFFFF;
    }
    camsim::Power power() const { return camera->power(); }

    static constexpr camsim::Endpoint host{hostIp, 50000};
    static constexpr camsim::Endpoint other{0x0A4D0102, 50001};
    // The test clock starts at its zero value.
    camsim::TimePoint now{};
    std::unique_ptr<camsim::Camera> camera;
};

}  // namespace camsimtest
