// camsim on the lab network: a small packet client in the host namespace talks to emulated cameras over UDP.
#include "Lab.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

using vexo::lab::Lab;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

namespace {

// Big-endian writers for GVCP fields.
void be16(Bytes& b, unsigned v) { b.push_back(std::uint8_t(v >> 8)), b.push_back(std::uint8_t(v)); }
void be32(Bytes& b, std::uint32_t v) { be16(b, v >> 16), be16(b, v & 0xFFFF); }
// Little-endian writer for the flash loader's words.
void le32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
// Big-endian readers; at() throws on a datagram shorter than the field.
unsigned get16(const Bytes& b, std::size_t at) { return (unsigned(b.at(at)) << 8) | b.at(at + 1); }
std::uint32_t get32(const Bytes& b, std::size_t at) { return (get16(b, at) << 16) | get16(b, at + 2); }

// Builds the 8-byte GVCP header (key 0x42, flags, command, payload length, request id) followed by
// the payload. The default flags of 1 ask for an acknowledge.
Bytes command(unsigned cmd, unsigned id, const Bytes& payload, unsigned flags = 1) {
    Bytes b = {0x42, std::uint8_t(flags)};
    be16(b, cmd), be16(b, unsigned(payload.size())), be16(b, id);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Two cameras: cam1 on the host's subnet, whose pof image erases its device information at
// restart, and cam2 on another subnet with no feature flags.
const char* config = R"([camera]
name = cam1
mac = 00:30:53:00:00:01
ip = 10.77.1.20
model = VX-1000
serial = 1001
reboot_ms = 300
programming_ms = 200
flash.pof.erase_device_info = 1

[camera]
name = cam2
mac = 00:30:53:00:00:02
ip = 192.168.99.20
model = VX-2000
serial = 1002
feature_flags = 0
)";

constexpr std::uint32_t cam1 = 0x0A4D0114;  // 10.77.1.20

// A UDP socket of the host side, tied to eth0 as the program's sockets are.
class Client {
public:
    // Creates the socket inside the host namespace so that it uses that namespace's interfaces;
    // port 0 lets the kernel choose. SO_BROADCAST is needed for the sends to 0xFFFFFFFF, and a
    // failed bind throws.
    Client(const Lab& lab, std::uint16_t port = 0) {
        lab.inHostNamespace([&] {
            fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            int one = 1;
            ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
            ::setsockopt(fd_, SOL_SOCKET, SO_BINDTODEVICE, "eth0", 4);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
        });
    }
    ~Client() { ::close(fd_); }
    void send(const Bytes& b, std::uint32_t ip, std::uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(ip);
        ::sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // Waits up to timeout for one datagram. It returns nullopt on a timeout or a receive error;
    // otherwise it returns the datagram trimmed to its size and, when asked, stores the sender's
    // address in host order.
    std::optional<Bytes> receive(std::chrono::milliseconds timeout, std::uint32_t* from = nullptr) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(timeout.count())) <= 0) return std::nullopt;
        // 10000 bytes is more than any datagram these tests receive, so none is cut short.
        Bytes b(10000);
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ssize_t got = ::recvfrom(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), &len);
        if (got < 0) return std::nullopt;
        if (from) *from = ntohl(a.sin_addr.s_addr);
        b.resize(std::size_t(got));
        return b;
    }
    // One GVCP exchange with cam at ip; the acknowledge must be well formed and answer this request.
    Bytes exchange(unsigned cmd, const Bytes& payload, std::uint32_t ip = cam1, std::chrono::milliseconds wait = 500ms) {
        unsigned id = ++id_;
        send(command(cmd, id, payload), ip, 3956);
        auto a = receive(wait);
        if (!a) return {};
        EXPECT_GE(a->size(), 8u);
        EXPECT_EQ(get16(*a, 2), cmd + 1);
        EXPECT_EQ(get16(*a, 4) + 8u, a->size());
        EXPECT_EQ(get16(*a, 6), id);
        return *a;
    }
    // Returns the 16-bit status of the acknowledge, or 0xFFFFFFFF when none came, a value no
    // 16-bit status can take.
    unsigned status(unsigned cmd, const Bytes& payload, std::uint32_t ip = cam1) {
        Bytes a = exchange(cmd, payload, ip);
        return a.empty() ? 0xFFFFFFFF : get16(a, 0);
    }

private:
    int fd_ = -1;
    unsigned id_ = 0;
};

// WRITEREG payload: the address, then the value.
Bytes addrValue(std::uint32_t a, std::uint32_t v) {
    Bytes b;
    be32(b, a), be32(b, v);
    return b;
}
Bytes addr(std::uint32_t a) {
    Bytes b;
    be32(b, a);
    return b;
}
// READMEM payload: the address, a zero 16-bit word, then the 16-bit byte count.
Bytes memRead(std::uint32_t a, unsigned n) {
    Bytes b;
    be32(b, a), be16(b, 0), be16(b, n);
    return b;
}

class LabTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips the whole suite where the lab cannot be built.
        if (!Lab::available()) GTEST_SKIP() << "needs root, iproute2 and camsim";
        lab = std::make_unique<Lab>(config);
    }
    // Sends one ping that waits the given number of seconds; it counts as answered only when the
    // exit code is 0.
    bool ping(const std::string& ip, const char* wait = "1") {
        return lab->run({"ping", "-c", "1", "-W", wait, ip}, "", 5s).exitCode == 0;
    }
    std::unique_ptr<Lab> lab;
};

}  // namespace

TEST_F(LabTest, EveryCommandGetsAWellFormedAcknowledge) {
    Client c(*lab);
    // Discovery by broadcast: both cameras answer, also the one outside the host's subnet.
    c.send(command(0x0002, 1, {}, 0x11), 0xFFFFFFFF, 3956);
    std::vector<std::uint32_t> ips;
    while (auto a = c.receive(300ms)) {
        ASSERT_EQ(a->size(), 256u);
        EXPECT_EQ(get16(*a, 2), 0x0003u);
        ips.push_back(get32(*a, 44));
    }
    std::sort(ips.begin(), ips.end());
    EXPECT_EQ(ips, (std::vector<std::uint32_t>{cam1, 0xC0A86314}));

    Bytes mac;
    be32(mac, 0x0008), be32(mac, 0x000C);
    Bytes r = c.exchange(0x0080, mac);
    ASSERT_EQ(r.size(), 16u);
    EXPECT_EQ(get32(r, 8), 0x0030u);
    // Together with offset 8, these are cam1's configured MAC 00:30:53:00:00:01.
    EXPECT_EQ(get32(r, 12), 0x53000001u);
    // Writing 3 to 0x0A00 takes control, which the write to 0xA408 and the WRITEMEM then rely on.
    EXPECT_EQ(c.status(0x0082, addrValue(0x0A00, 3)), 0u);
    EXPECT_EQ(c.status(0x0082, addrValue(0xA408, 1)), 0u);
    Bytes text = addr(0x0200);
    for (char ch : std::string("Local:new.xml;10000;10")) text.push_back(std::uint8_t(ch));
    while (text.size() % 4) text.push_back(0);
    EXPECT_EQ(c.status(0x0086, text), 0u);
    Bytes url = c.exchange(0x0084, memRead(0x0200, 512));
    ASSERT_EQ(url.size(), 8u + 4 + 512);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&url[12])), "Local:new.xml;10000;10");
    EXPECT_EQ(c.status(0x0080, addr(0x4444)), 0x8003u);
    // The lab reads the register straight out of the camera, without going through GVCP.
    EXPECT_EQ(lab->readRegister("cam1", 0xA408), 1u);

    // The camera's log holds what we sent, in order.
    auto log = lab->commandLog("cam1");
    std::vector<std::string> cmds;
    for (auto& l : log)
        if (auto p = l.find("\"cmd\":\""); p != std::string::npos) cmds.push_back(l.substr(p + 7, l.find('"', p + 7) - p - 7));
    EXPECT_EQ(cmds, (std::vector<std::string>{"DISCOVERY", "READREG", "WRITEREG", "WRITEREG", "WRITEMEM", "READMEM", "READREG"}));
}

TEST_F(LabTest, ForceIpMovesTheInterfaceAddress) {
    Client c(*lab);
    EXPECT_FALSE(ping("10.77.1.77"));
    Bytes p(56, 0);
    p[2] = 0x00, p[3] = 0x30, p[4] = 0x53, p[5] = 0x00, p[6] = 0x00, p[7] = 0x02;  // cam2, outside the subnet
    for (int i = 0; i < 4; ++i) p[20 + i] = std::uint8_t(0x0A4D014D >> (24 - 8 * i)), p[36 + i] = i < 3 ? 255 : 0;
    // Sent as a broadcast because cam2's current address is on another subnet.
    c.send(command(0x0004, 9, p), 0xFFFFFFFF, 3956);
    auto a = c.receive(1000ms);
    ASSERT_TRUE(a);
    EXPECT_EQ(get16(*a, 0), 0u);
    EXPECT_EQ(get16(*a, 2), 0x0005u);
    EXPECT_EQ(get16(*a, 6), 9u);
    EXPECT_TRUE(ping("10.77.1.77")) << "the kernel of the camera's namespace now answers at the new address";
    // The camera now answers GVCP at 10.77.1.77.
    EXPECT_EQ(c.status(0x0080, addr(0x0024), 0x0A4D014D), 0u);
    EXPECT_EQ(lab->state("cam2").at("ip"), "10.77.1.77");
}

TEST_F(LabTest, PrivilegeExpiresAfterTheHeartbeatTimeout) {
    Client holder(*lab), other(*lab);
    ASSERT_EQ(holder.status(0x0082, addrValue(0x0A00, 3)), 0u);
    // Sets the heartbeat timeout register 0x0938 to 500 ms.
    ASSERT_EQ(holder.status(0x0082, addrValue(0x0938, 500)), 0u);
    EXPECT_EQ(other.status(0x0082, addrValue(0x0A00, 3)), 0x8006u);
    // After 300 ms the holder reads a register, which counts as a heartbeat and starts the 500 ms
    // again.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(holder.status(0x0080, addr(0x0A00)), 0u) << "a heartbeat keeps it";
    // Only 300 ms have passed since that read, so control is still held.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(other.status(0x0082, addrValue(0x0A00, 3)), 0x8006u);
    // After 900 ms without a word from the holder, well past 500, control has lapsed: the other
    // host takes it and the former holder is denied.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(other.status(0x0082, addrValue(0x0A00, 3)), 0u) << "silent holder for more than 500 ms";
    EXPECT_EQ(holder.status(0x0082, addrValue(0xA408, 1)), 0x8006u);
}

TEST_F(LabTest, RebootTakesTheCameraOffTheNetworkForItsDuration) {
    Client c(*lab);
    ASSERT_EQ(c.status(0x0082, addrValue(0x0A00, 3)), 0u);
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    // Writing 0xAFFE to 0xA3E8 starts the software reboot that this test times.
    ASSERT_EQ(c.status(0x0082, addrValue(0xA3E8, 0xAFFE)), 0u);
    // It goes on answering for the 300 ms it winds down, then is off for its 300 ms reboot. On a busy machine
    // camsim may begin the wind-down late, so the test asks until the camera falls silent instead of asking at
    // a fixed instant; an answer is given 150 ms, so that a late one is not taken for silence.
    auto lastAnswered = Clock::now();
    EXPECT_EQ(c.exchange(0x0080, addr(0x0000), cam1, 150ms).size(), 12u) << "still answering after the command";
    bool silent = false;
    while (!silent && Clock::now() - start < 3s) {
        const auto asked = Clock::now();
        silent = c.exchange(0x0080, addr(0x0000), cam1, 150ms).empty();
        // lastAnswered keeps the send time of the last answered request, a lower bound on when the
        // camera went down.
        if (!silent) lastAnswered = asked;
    }
    ASSERT_TRUE(silent) << "silent while rebooting";
    EXPECT_GE(Clock::now() - start, 300ms) << "it answered while it wound down";
    // Down for 300 ms from a moment after its last answer: a ping that ends before then must go unanswered.
    const bool pinged = ping("10.77.1.20", "0.1");
    // The ping can only be required to fail while less than 300 ms have passed since the last
    // answer; after that the camera may already be back.
    if (Clock::now() - lastAnswered < 300ms) {
        EXPECT_FALSE(pinged) << "link down: not even the kernel answers";
    }
    Bytes back;
    while (back.empty() && std::chrono::steady_clock::now() - start < 3s) back = c.exchange(0x0080, addr(0x0A00), cam1, 50ms);
    ASSERT_FALSE(back.empty());
    // 300 ms of winding down plus 300 ms of reboot.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 600ms);
    EXPECT_EQ(get32(back, 8), 0u) << "nobody holds control after a restart";
    // A power cycle through the control channel does the same for a camera without software reboot.
    Client d(*lab);
    // The power switch goes through the lab's control channel, and the camera's state reflects
    // each change.
    lab->powerOff("cam2");
    EXPECT_EQ(lab->state("cam2").at("power"), "off");
    lab->powerOn("cam2");
    EXPECT_EQ(lab->state("cam2").at("power"), "on");
}

TEST_F(LabTest, EachFlashLoaderVariantStoresAnImage) {
    // 1100 bytes make two full 512-byte chunks and one chunk of 76.
    Bytes image(1100);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = std::uint8_t(i * 13);
    struct Variant {
        const char* name;
        std::uint16_t port, replyPort;  // replyPort 0: the sending socket's own port
    } variants[] = {{"srec", 8704, 8705}, {"pof", 8706, 8707}, {"bin", 2200, 0}};
    // Shared across the variants; only bin, which has no fixed reply port, advances it.
    std::uint32_t seq = 0;
    for (auto& v : variants) {
        SCOPED_TRACE(v.name);
        Client tx(*lab);
        std::optional<Client> rx;
        // srec and pof reply to a fixed port, so a second socket listens there.
        if (v.replyPort) rx.emplace(*lab, v.replyPort);
        Client& replies = v.replyPort ? *rx : tx;
        // Sends one loader request, made of four little-endian words (magic 0x12345678, command,
        // sequence or 0, payload length) and the payload. It then waits up to 1 s for a reply.
        auto request = [&](std::uint32_t cmd, const Bytes& payload) {
            Bytes b;
            le32(b, 0x12345678), le32(b, cmd), le32(b, v.replyPort ? 0 : ++seq), le32(b, std::uint32_t(payload.size()));
            b.insert(b.end(), payload.begin(), payload.end());
            tx.send(b, cam1, v.port);
            return replies.receive(1000ms);
        };
        Bytes begin;
        // Begin payload: a constant word and the image size.
        le32(begin, 0x00010000), le32(begin, std::uint32_t(image.size()));
        ASSERT_TRUE(request(1, begin));
        for (std::size_t off = 0; off < image.size(); off += 512) {
            Bytes d;
            // n is 512 except for the last chunk: 1100 - 1024 = 76.
            std::uint32_t n = std::uint32_t(std::min<std::size_t>(512, image.size() - off));
            le32(d, std::uint32_t(off)), le32(d, n);
            d.insert(d.end(), image.begin() + off, image.begin() + off + n);
            // The data payload is always 520 bytes: the offset and length words plus the chunk,
            // zero-padded to 512.
            d.resize(520);
            auto r = request(2, d);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->size(), 12u);
        }
        ASSERT_TRUE(request(3, {}));
        bool complete = false;
        // Polls the end command up to 40 times, 50 ms apart. bin reports completion as status 3,
        // whose low byte sits at offset 8; srec and pof answer only once done, so any reply from
        // them means complete.
        for (int poll = 0; poll < 40 && !complete; ++poll) {
            if (poll) std::this_thread::sleep_for(50ms);
            auto r = request(3, {});
            complete = r && (v.replyPort || (r->size() >= 12 && (*r)[8] == 3));
        }
        EXPECT_TRUE(complete);
        EXPECT_EQ(lab->flashImage("cam1", v.name), image);
    }
    // The .pof image of this camera erases its device information at the next restart.
    lab->reboot("cam1");
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(lab->state("cam1").at("mac"), "10:20:30:40:00:00");
    EXPECT_EQ(lab->state("cam1").at("serial"), "");
}

TEST_F(LabTest, ResendRequestsAreAnsweredFromTheStreamSource) {
    Client c(*lab);
    Client stream(*lab, 40000);
    lab->stream("cam1", "10.77.1.1", 40000, 1, 5000, 1500, 10, 2);
    // Collects the low byte of each stream packet's id, found at byte 7, until 200 ms pass without
    // a packet.
    std::set<unsigned> ids;
    while (auto p = stream.receive(200ms)) ids.insert((*p)[7]);
    // 5000 bytes in 1464-byte payloads: leader 0, data 1-4, trailer 5; every second data packet is held back.
    EXPECT_EQ(ids, (std::set<unsigned>{0, 1, 3, 5}));
    Bytes req;
    // Packet resend request for channel 0, block 1, packets 2 to 2: just the packet that was held
    // back.
    be16(req, 0), be16(req, 1), be32(req, 2), be32(req, 2);
    // Flags 0 ask for no acknowledge; the answer is the resent stream packet itself.
    c.send(command(0x0040, 0, req, 0), cam1, 3956);
    auto p = stream.receive(500ms);
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)[7], 2);
}

TEST_F(LabTest, FaultsSetAtRunTime) {
    Client c(*lab);
    // Three faults at once: a READREG of 0x0008 fails with 0x8006, and a pending acknowledge
    // announcing 30 ms comes before it.
    lab->setFaults("cam1", "error=0x0008:0x8006 pending_ack_first=1 pending_ms=30");
    c.send(command(0x0080, 5, addr(0x0008)), cam1, 3956);
    auto pending = c.receive(500ms);
    ASSERT_TRUE(pending);
    EXPECT_EQ(get16(*pending, 2), 0x0089u);
    auto a = c.receive(500ms);
    ASSERT_TRUE(a);
    EXPECT_EQ(get16(*a, 0), 0x8006u);
    lab->clearFaults("cam1");
    EXPECT_EQ(c.status(0x0080, addr(0x0008)), 0u);
    // An unknown fault key is rejected with LabError.
    EXPECT_THROW(lab->setFaults("cam1", "melt=1"), vexo::lab::LabError);
}

TEST_F(LabTest, ProbesToTheCamerasAddressAreLostApartFromBroadcastDiscovery) {
    Client c(*lab);
    // Loses the next three answers to probes, that is, to discovery sent straight to cam1.
    lab->dropAnswers("cam1", "probe", 3);
    for (int probe = 0; probe < 3; ++probe)
        EXPECT_TRUE(c.exchange(0x0002, {}, cam1, 150ms).empty()) << "probe " << probe << " lost";
    // Meanwhile a broadcast discovery finds both cameras: the socket tells broadcast from unicast.
    c.send(command(0x0002, 50, {}, 0x11), 0xFFFFFFFF, 3956);
    int found = 0;
    while (c.receive(300ms)) ++found;
    EXPECT_EQ(found, 2);
    EXPECT_EQ(c.exchange(0x0002, {}, cam1).size(), 256u) << "the fourth probe is answered";
    // The used-up drop count shows as drop_next=none in the state.
    EXPECT_NE(lab->state("cam1").at("faults").find("drop_next=none"), std::string::npos) << "used up";
    int broadcastLines = 0;
    // Only the answer to the broadcast discovery is logged as sent to broadcast.
    for (auto& line : lab->commandLog("cam1")) broadcastLines += line.find("\"to\":\"broadcast\"") != std::string::npos;
    EXPECT_EQ(broadcastLines, 1);
}

TEST_F(LabTest, APowerCutAtAStepAndAnotherHostThatHoldsTheCamera) {
    Client c(*lab);
    // Cuts cam1's power once its session step has happened.
    lab->cutPowerAfter("cam1", "session", 400);
    EXPECT_EQ(c.status(0x0082, addrValue(0x0A00, 3)), 0u) << "the answer leaves before the power goes";
    std::this_thread::sleep_for(50ms);  // the power goes 1 ms after the step: a request sent at once may beat it
    EXPECT_TRUE(c.exchange(0x0080, addr(0x0A00), cam1, 100ms).empty()) << "then the camera is off";
    Bytes back;
    const auto start = std::chrono::steady_clock::now();
    while (back.empty() && std::chrono::steady_clock::now() - start < 3s) back = c.exchange(0x0080, addr(0x0A00), cam1, 50ms);
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(get32(back, 8), 0u) << "and comes back with nobody in control";
    std::vector<std::string> names;
    for (auto& s : lab->steps("cam1")) names.push_back(s.name);
    // The step list records the session before the cut and the boot after it.
    EXPECT_EQ(names, (std::vector<std::string>{"session", "boot"}));

    // The lab makes another host hold exclusive control, so this client is denied even for reads.
    lab->holdControl("cam1", "exclusive");
    EXPECT_EQ(lab->state("cam1").at("ccp_holder"), "10.77.1.254:49152");
    EXPECT_EQ(c.status(0x0080, addr(0x0008)), 0x8006u);
    EXPECT_EQ(c.status(0x0082, addrValue(0x0A00, 3)), 0x8006u);
    lab->releaseControl("cam1");
    EXPECT_EQ(c.status(0x0082, addrValue(0x0A00, 3)), 0u);
}

TEST_F(LabTest, TheLabsFaultControlsReachTheCamera) {
    // Each call adds one fault setting. The state's faults string shows them in the camera's own
    // syntax: failWrites without a count appears as 0xA814:0x8FFF, and loseWrites with *1.
    lab->loseShare("cam1", "readreg", 0.3);
    lab->loseRandomly("cam1", "pof", 0.25, 9);
    lab->duplicateAnswers("cam1", "pof", 20);
    lab->delayAnswers("cam1", "bin", 250);
    lab->failWrites("cam1", 0xA810, 2, 0x8006);
    lab->failWrites("cam1", 0xA814, 0);
    lab->loseWrites("cam1", 0xA818);
    // faultsAfter ties a setting to a named point and shows as when=point{setting}.
    lab->faultsAfter("cam1", "reboot-ack#2", "drop_next=probe:3");
    lab->setTiming("cam1", "reboot_linger_ms", 1500);
    const std::string faults = lab->state("cam1").at("faults");
    for (const char* part : {"drop_share=readreg:0.3 ", "drop_random=pof:0.25 ", "duplicate=pof:20 ", "delay_ms=bin:250 ",
                             "write_error=0xA810:0x8006*2,0xA814:0x8FFF ", "write_lost=0xA818*1 ",
                             "when=reboot-ack#2{drop_next=probe:3}"})
        EXPECT_NE(faults.find(part), std::string::npos) << part << "\n" << faults;
    Client c(*lab);
    // After clearing, only the write failure is set again so its effect can be seen: two writes
    // fail with 0x8006 and the third stores 7.
    lab->clearFaults("cam1");
    lab->failWrites("cam1", 0xA810, 2, 0x8006);
    // Control is taken first, so that only the fault refuses the writes.
    ASSERT_EQ(c.status(0x0082, addrValue(0x0A00, 3)), 0u);
    EXPECT_EQ(c.status(0x0082, addrValue(0xA810, 7)), 0x8006u);
    EXPECT_EQ(c.status(0x0082, addrValue(0xA810, 7)), 0x8006u);
    EXPECT_EQ(c.status(0x0082, addrValue(0xA810, 7)), 0u);
    EXPECT_EQ(lab->readRegister("cam1", 0xA810), 7u);
}

// tshark's own GVCP and GVSP dissectors read the emulator's datagrams: nothing they decode may be malformed.
TEST_F(LabTest, TsharkDecodesTheTrafficWithoutMalformedPackets) {
    // Skips the test when tshark is not installed.
    if (::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
    std::string pcap = lab->stateDir() + "/gvcp.pcap";
    // tshark takes a while to open the interface, longer on a busy machine: we send only once it says that it
    // captures, and its capture lasts long enough for everything below.
    auto tshark = lab->start({"bash", "-c", "exec tshark -f udp -i eth0 -a duration:8 -w " + pcap + " 2>&1"});
    ASSERT_TRUE(tshark->waitForOutput("Capture started", 30s)) << tshark->output();
    Client c(*lab);
    c.send(command(0x0002, 1, {}, 0x11), 0xFFFFFFFF, 3956);
    while (c.receive(200ms)) {}
    Bytes mac;
    be32(mac, 0x0008), be32(mac, 0x000C);
    c.exchange(0x0080, mac);
    c.exchange(0x0082, addrValue(0x0A00, 3));
    // Raises the heartbeat timeout to 8000 ms, so control lasts through the rest of the traffic.
    c.exchange(0x0082, addrValue(0x0938, 8000));
    c.exchange(0x0084, memRead(0x0200, 512));
    c.exchange(0x0084, memRead(0xA5C0, 64));
    // A WRITEMEM of 512 bytes of 0x0A at 0x10000.
    Bytes w = addr(0x10000);
    w.resize(4 + 512, 0x0A);
    c.exchange(0x0086, w);
    c.exchange(0x0080, addr(0x4444));  // invalid address status
    c.exchange(0x0082, addrValue(0x0A00, 0));  // a camera takes FORCEIP only while nobody holds control
    Bytes p(56, 0);
    p[3] = 0x30, p[4] = 0x53, p[7] = 0x01;
    for (int i = 0; i < 4; ++i) p[20 + i] = std::uint8_t(0x0A4D0115 >> (24 - 8 * i)), p[36 + i] = i < 3 ? 255 : 0;
    c.send(command(0x0004, 50, p), 0xFFFFFFFF, 3956);
    c.receive(1000ms);
    lab->setFaults("cam1", "pending_ack_first=1");
    c.send(command(0x0080, 77, addr(0x0A00)), 0x0A4D0115, 3956);
    EXPECT_TRUE(c.receive(500ms) && c.receive(500ms)) << "pending acknowledge, then the acknowledge";
    lab->clearFaults("cam1");
    Client stream(*lab, 40000);
    // Starts a second stream through the lab's control command, again to port 40000.
    lab->control("stream cam1 10.77.1.1 40000 2 3000 1000 10 3");
    while (stream.receive(200ms)) {}
    Bytes req;
    // Resend request for packet 3 of block 1.
    be16(req, 0), be16(req, 1), be32(req, 3), be32(req, 3);
    c.send(command(0x0040, 0, req, 0), 0x0A4D0115, 3956);
    stream.receive(500ms);
    // Waits for the 8-second capture to end.
    const vexo::lab::RunResult capture = tshark->wait(30s);
    ASSERT_EQ(capture.exitCode, 0) << capture.out << capture.err;

    // Decodes with port 40000 mapped to GVSP. For each packet it prints the protocols, the
    // malformed field and the expert severity, separated by bars.
    auto decoded = lab->run({"tshark", "-r", pcap, "-d", "udp.port==40000,gvsp", "-T", "fields", "-E", "separator=|",
                             "-e", "frame.protocols", "-e", "_ws.malformed", "-e", "_ws.expert.severity"},
                            "", 30s);
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    int gvcp = 0, gvsp = 0;
    std::istringstream lines(decoded.out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.find("malformed"), std::string::npos) << line;
        gvcp += line.find(":gvcp") != std::string::npos;
        gvsp += line.find(":gvsp") != std::string::npos;
        auto bar = line.find('|');
        // A clean line has two empty fields after the protocols, so the text after the first bar
        // is a single "|".
        EXPECT_EQ(line.substr(bar + 1), "|") << "no malformed mark and no expert error: " << line;
    }
    // At least 20 GVCP and 8 GVSP packets must be decoded, so that an empty or partial capture
    // cannot pass.
    EXPECT_GE(gvcp, 20) << decoded.out;
    EXPECT_GE(gvsp, 8) << decoded.out;
}
