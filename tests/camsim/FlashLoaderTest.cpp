// The flash loader in its three variants: ports, replies, checks, programming time and the image's effect.
#include "CameraTestSupport.h"

using namespace camsimtest;
using camsim::Channel;
using camsim::FlashVariant;

namespace {

// One loader variant: the channel it listens on, where it replies and whether it checks sequence
// numbers.
struct Variant {
    const char* name;
    Channel channel;
    FlashVariant variant;
    unsigned replyPort;  // 0: the sender's own port
    bool counted;        // requests carry a growing sequence number
};
// srec and pof reply to fixed ports and take no sequence number; bin replies to the sender's port
// and counts its requests.
const Variant variants[] = {
    {"srec", Channel::Srec, FlashVariant::Srec, 8705, false},
    {"pof", Channel::Pof, FlashVariant::Pof, 8707, false},
    {"bin", Channel::Bin, FlashVariant::Bin, 0, true},
};

class FlashLoader : public CameraFixture, public ::testing::WithParamInterface<Variant> {
protected:
    std::uint32_t seq = 0;
    // For the counted variant this returns 1, 2, 3 and so on within a test. For the others it
    // always returns 0, the value they accept.
    std::uint32_t next() { return GetParam().counted ? ++seq : 0; }
    std::vector<camsim::Outgoing> flash(const Bytes& b) { return send(GetParam().channel, b, sender); }
    // Sends and expects one reply with the given status word.
    void accepted(const Bytes& b, std::uint32_t status = 0) {
        auto out = flash(b);
        ASSERT_EQ(out.size(), 1u);
        const Bytes& r = out[0].bytes;
        ASSERT_EQ(r.size(), 12u) << "short enough for the 12-byte receive buffer of the 8706 sender";
        EXPECT_EQ(getLe32(r, 0), 0x12345678u);
        EXPECT_EQ(getLe32(r, 4), getLe32(b, 4));
        EXPECT_EQ(getLe32(r, 8), status);
        EXPECT_EQ(out[0].via, GetParam().channel);
        EXPECT_EQ(out[0].to.ip, sender.ip);
        // A replyPort of 0 means the reply goes back to the sender's own port.
        EXPECT_EQ(out[0].to.port, GetParam().replyPort ? GetParam().replyPort : sender.port);
    }
    // Only the counted loader answers a refused request, with binStatus as its status word. The
    // others send nothing, so binStatus is not checked for them.
    void refused(const Bytes& b, std::uint32_t binStatus) {
        auto out = flash(b);
        if (GetParam().counted) {
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(getLe32(out[0].bytes, 8), binStatus);
        } else {
            EXPECT_TRUE(out.empty()) << "the 8704/8706 loaders stay quiet about what they refuse";
        }
    }
    // Byte i is (i*7+3) mod 256, giving 3, 10, 17 and so on, so a misplaced or repeated chunk
    // changes the stored image.
    Bytes image(std::size_t n) {
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 7 + 3);
        return b;
    }
    // Sends begin with the size, then the image in 512-byte chunks at rising offsets, then end;
    // each step must be accepted with status 0. A 1025-byte image goes as chunks at 0, 512 and
    // 1024, the last carrying one byte.
    void sendImage(const Bytes& img) {
        accepted(flashBegin(std::uint32_t(img.size()), next()));
        for (std::size_t off = 0; off < img.size(); off += 512) {
            Bytes chunk(img.begin() + off, img.begin() + std::min(img.size(), off + 512));
            accepted(flashData(std::uint32_t(off), chunk, next()));
        }
        accepted(flashEnd(next()));
    }
    camsim::Endpoint sender{hostIp, 41234};
};

}  // namespace

// Names each instantiated test after its variant, such as srec.
INSTANTIATE_TEST_SUITE_P(Variants, FlashLoader, ::testing::ValuesIn(variants),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(FlashLoader, StoresTheImageAndReportsCompletionAfterTheProgrammingTime) {
    Bytes img = image(1025);
    sendImage(img);
    // While programming, the poll is not answered (8704/8706) or answered "busy" (2200).
    tick(299);
    // One millisecond before the 300 ms programming time ends, bin answers the poll with status 2
    // and the other loaders stay quiet.
    if (GetParam().counted) accepted(flashEnd(next()), 2);
    else EXPECT_TRUE(flash(flashEnd(next())).empty());
    EXPECT_FALSE(camera->flashComplete(GetParam().variant));
    tick(1);
    // At 300 ms every variant answers the end poll with status 3, and the image counts as
    // complete.
    accepted(flashEnd(next()), 3);
    EXPECT_TRUE(camera->flashComplete(GetParam().variant));
    EXPECT_EQ(camera->flashImage(GetParam().variant), img);
}

TEST_P(FlashLoader, EmptyImageAndResentChunks) {
    // An image of size 0 needs no data chunks: begin and end alone complete it.
    accepted(flashBegin(0, next()));
    accepted(flashEnd(next()));
    tick(300);
    accepted(flashEnd(next()), 3);
    EXPECT_TRUE(camera->flashImage(GetParam().variant).empty());

    // A chunk sent again (its reply got lost) is accepted once more and stored once.
    Bytes img = image(600);
    accepted(flashBegin(600, next()));
    // Both sends of the first chunk keep the same sequence number, as a resent request would.
    std::uint32_t s = next();
    Bytes first(img.begin(), img.begin() + 512);
    accepted(flashData(0, first, s));
    accepted(flashData(0, first, s));
    accepted(flashData(512, Bytes(img.begin() + 512, img.end()), next()));
    accepted(flashEnd(next()));
    tick(300);
    accepted(flashEnd(next()), 3);
    EXPECT_EQ(camera->flashImage(GetParam().variant), img);
}

TEST_P(FlashLoader, RefusesWhatDoesNotFit) {
    // A data chunk sent before any begin is refused with 0xFFFFFFFD.
    refused(flashData(0, image(512), next()), 0xFFFFFFFD);  // data before begin
    accepted(flashBegin(100, next()));
    // Malformed requests are refused with 0xFFFFFFFF. Requests that do not fit the transfer begun
    // for 100 bytes are refused with 0xFFFFFFFD: a chunk too long, a chunk at an offset other than
    // the next expected one, or an early end.
    struct Case {
        const char* what;
        Bytes request;
        std::uint32_t binStatus;
    } cases[] = {
        {"bad magic", flashRequest(1, 0, Bytes(8, 0), 0x87654321), 0xFFFFFFFF},
        {"unknown command", flashRequest(4, 0, {}), 0xFFFFFFFF},
        {"short datagram", Bytes{0x78, 0x56, 0x34, 0x12, 1, 0}, 0xFFFFFFFF},
        {"length field disagrees", [] { Bytes b = flashEnd(); b[12] = 4; return b; }(), 0xFFFFFFFF},
        {"chunk beyond the image", flashData(0, image(200), 0), 0xFFFFFFFD},
        {"chunk out of order", flashData(512, image(10), 0), 0xFFFFFFFD},
        {"end before the image is complete", flashEnd(0), 0xFFFFFFFD},
        {"begin without the constant word", flashRequest(1, 0, Bytes(8, 0)), 0xFFFFFFFF},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes r = c.request;
        // Byte 8 is the low byte of the little-endian sequence word. A fresh number makes the bin
        // loader judge the case itself and not the sequence. The 6-byte datagram is too short to
        // carry one and is left as it is.
        if (GetParam().counted && r.size() >= 12) r[8] = std::uint8_t(next());  // keep the sequence valid
        refused(r, c.binStatus);
    }
}

TEST_P(FlashLoader, ChecksTheSequenceField) {
    if (GetParam().counted) {
        // Sequence 10 followed by 9 goes backwards and is refused with 0xFFFFFFFE; 11 after that
        // is accepted.
        accepted(flashBegin(100, 10));
        refused(flashData(0, image(100), 9), 0xFFFFFFFE);
        accepted(flashData(0, image(100), 11));
    } else {
        // The uncounted loaders silently refuse a nonzero sequence number.
        refused(flashBegin(100, 1), 0);
    }
}

// The configured effect of this variant's image applies only when the camera restarts after a
// completed image.
TEST_P(FlashLoader, CompletedImageTakesEffectAtTheNextReboot) {
    auto c = defaultConfig();
    auto& e = c.flashEffect[int(GetParam().variant)];
    e.eraseDeviceInfo = true;
    e.firmwareName = "VX1000NEW";
    e.deviceVersion = "2.0.200";
    make(c);
    sendImage(image(100));
    tick(300);
    EXPECT_EQ(camera->mac(), 0x003053112233ull) << "nothing changes before the restart";
    camera->reboot(now);
    tick(300);
    // Erasing the device information leaves this MAC and an empty serial.
    EXPECT_EQ(camera->mac(), 0x102030400000ull);
    EXPECT_EQ(camera->serial(), "");
    Bytes d = ack(gvcp(0x0002, 1, {}, 0x11));
    // The discovery acknowledge shows the new MAC at offsets 18 and 20, the new version at 144 and
    // an empty serial at 224.
    EXPECT_EQ(get16(d, 18), 0x1020u);
    EXPECT_EQ(get32(d, 20), 0x30400000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[144])), "2.0.200");
    EXPECT_EQ(d[224], 0);
    takeControl();
    Bytes fw = ack(readmem(2, 0xA5C0, 64));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&fw[12])), "VX1000NEW");
    // Offset 8 holds the value of the first register read, 0xA410.
    EXPECT_EQ(get32(ack(readreg(3, {0xA410, 0xA414})), 8), 0u);
}

TEST_P(FlashLoader, NeverCompleteKeepsTheSenderPolling) {
    // neverComplete keeps programming from finishing: even 10 s later bin still answers busy (2)
    // and the others stay silent.
    camera->faults().neverComplete = true;
    sendImage(image(10));
    tick(10000);
    if (GetParam().counted) accepted(flashEnd(next()), 2);
    else EXPECT_TRUE(flash(flashEnd(next())).empty());
    EXPECT_FALSE(camera->flashComplete(GetParam().variant));
}
