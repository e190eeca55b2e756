// The stream exports against camsim's stream source on the lab network: resends, multicast and IGMP on the wire, a
// stream that outlives its adapter going down, and runs of packets the host's adapter merged.
#include "TestConstants.h"
#include "VexowireWinsock/VexowireWinsock.h"
#include "VexowireWinsock/stream/Stream.h"

#include "Lab.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using vexo::lab::Lab;

namespace {

constexpr uint32_t kCameraAddress = testnet::kLabCamera;
constexpr uint32_t kGroup = 0xEF010203;          // 239.1.2.3
const char* const kConfig = R"([camera]
name = cam1
ip = 10.77.1.20
reboot_ms = 300
)";

struct Frame {
    Vexowire_FRAME_RECORD record{};
    std::vector<uint8_t> image;
};

// Keeps the frames and counts the other signals of one stream.
class Receiver {
public:
    static void callback(Vexowire_SIGNAL_RECORD* r, void* context) {
        auto* self = static_cast<Receiver*>(context);
        std::lock_guard<std::mutex> guard(self->mutex_);
        if (r->signalCode == Vexowire_SIGNAL_FRAME_COMPLETED) {
            Frame f;
            std::memcpy(&f.record, r->data, sizeof f.record);
            const auto* bytes = static_cast<const uint8_t*>(f.record.data);
            f.image.assign(bytes, bytes + f.record.bufferSize);
            self->frames_.push_back(std::move(f));
        } else if (r->signalCode == Vexowire_SIGNAL_FRAME_ABANDONED) {
            ++self->abandoned_;
        }
        self->changed_.notify_all();
    }
    bool waitForFrames(size_t count, std::chrono::seconds patience = 20s) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, patience, [&] { return frames_.size() >= count; });
    }
    std::vector<Frame> frames() {
        std::lock_guard<std::mutex> guard(mutex_);
        return frames_;
    }
    int abandoned() {
        std::lock_guard<std::mutex> guard(mutex_);
        return abandoned_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Frame> frames_;
    int abandoned_ = 0;
};

// camsim's image: byte o of block b is (b + o) mod 256.
void expectCamsimImage(const Frame& f) {
    size_t wrong = 0;
    for (size_t o = 0; o < f.image.size(); ++o)
        if (f.image[o] != static_cast<uint8_t>(f.record.blockId + o)) ++wrong;
    EXPECT_EQ(wrong, 0u) << "block " << f.record.blockId;
}

size_t countLines(const std::vector<std::string>& lines, const std::string& text) {
    size_t n = 0;
    for (const std::string& l : lines) n += l.find(text) != std::string::npos;
    return n;
}

// Runs body on the lab's host with cam1's handle and a unicast stream of 4 buffers of frameSize from it into
// receiver, and closes both afterwards, also when body stopped at a failed assertion.
void withUnicastStream(const Lab& lab, unsigned frameSize, Receiver& receiver,
                       const std::function<void(VexowireStream* stream, uint16_t port)>& body) {
    lab.inHostNamespace([&] {
        VexowireCamera* camera = nullptr;
        ASSERT_EQ(openCamera(&camera, kCameraAddress, 3956), Vexowire_OK);
        VexowireStream* stream = nullptr;
        uint16_t port = 0;
        uint32_t address = 1;
        const Vexowire_RETURN added = addStream(camera, &stream, &address, &port, static_cast<int32_t>(frameSize),
                                                4, 1500, 0, &Receiver::callback, &receiver);
        EXPECT_EQ(added, Vexowire_OK);
        if (added == Vexowire_OK) {
            body(stream, port);
            EXPECT_EQ(closeStream(stream), Vexowire_OK);
        }
        EXPECT_EQ(closeCamera(camera), Vexowire_OK);
    });
}

TEST(StreamLab, HeldBackPacketsAreCompletedByResends) {
    if (!Lab::available()) GTEST_SKIP() << "no lab here";
    Lab lab(kConfig);
    constexpr unsigned kFrames = 6, kSize = 100000;
    Receiver receiver;
    withUnicastStream(lab, kSize, receiver, [&](VexowireStream*, uint16_t port) {
        ASSERT_NE(port, 0);
        // Every 7th data packet is held back until a resend request asks for it.
        lab.stream("cam1", "10.77.1.1", port, kFrames, kSize, 1500, 30, 7);
        EXPECT_TRUE(receiver.waitForFrames(kFrames));
    });
    const std::vector<Frame> frames = receiver.frames();
    ASSERT_EQ(frames.size(), kFrames);
    for (unsigned i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].record.blockId, i + 1);
        EXPECT_EQ(frames[i].record.packetsReceived, 71u);  // 100000 bytes in 1464-byte pieces, leader, trailer
        EXPECT_GT(frames[i].record.packetsRequested, 0u);
        EXPECT_EQ(frames[i].record.framesLost, 0u);
        expectCamsimImage(frames[i]);
    }
    EXPECT_EQ(receiver.abandoned(), 0);
    // One request per held-back packet: they are never next to each other.
    const std::vector<std::string> log = lab.commandLog("cam1");
    EXPECT_GE(countLines(log, "\"cmd\":\"PACKETRESEND\""), kFrames * 69 / 7);
}

TEST(StreamLab, MulticastReachesTwoStreamsAndIgmpShowsJoinAndLeave) {
    if (!Lab::available()) GTEST_SKIP() << "no lab here";
    Lab lab(kConfig);
    auto capture = lab.start({"bash", "-c",
                              "exec tshark -l -n -f igmp -i eth0 -a duration:60 -T fields -e igmp.type "
                              "-e igmp.maddr 2>&1"});
    ASSERT_TRUE(capture->waitForOutput("Capture started", 30s)) << capture->output();
    constexpr unsigned kFrames = 3, kSize = 20000;
    Receiver first, second;
    uint16_t firstPort = 0, secondPort = 0;
    lab.inHostNamespace([&] {
        VexowireStream* a = nullptr;
        VexowireStream* b = nullptr;
        ASSERT_EQ(addMulticastStream(nullptr, &a, kGroup, 0, 0, &firstPort, kSize, 3, 1500, &Receiver::callback,
                                     &first),
                  Vexowire_OK);
        ASSERT_EQ(addMulticastStreamFromIP(nullptr, &b, kGroup, 0, 0, &secondPort, 0, kSize, 3, 1500,
                                           &Receiver::callback, &second),
                  Vexowire_OK);
        lab.stream("cam1", "239.1.2.3", firstPort, kFrames, kSize, 1500, 20, 0);
        EXPECT_TRUE(first.waitForFrames(kFrames));
        EXPECT_TRUE(second.waitForFrames(kFrames));
        EXPECT_EQ(closeMulticastStream(a, kGroup), Vexowire_OK);
        EXPECT_EQ(closeMulticastStream(b, kGroup), Vexowire_OK);
    });
    EXPECT_EQ(firstPort, kGroup % 933 + 1567);
    EXPECT_EQ(secondPort, firstPort);  // receivers of one group share its port
    for (Receiver* r : {&first, &second}) {
        const std::vector<Frame> frames = r->frames();
        ASSERT_EQ(frames.size(), kFrames);
        for (const Frame& f : frames) expectCamsimImage(f);
    }
    EXPECT_TRUE(capture->waitForOutput("0x17\t239.1.2.3", 10s)) << capture->output();
    const std::string wire = capture->output();
    EXPECT_NE(wire.find("0x16\t239.1.2.3"), std::string::npos) << wire;  // our membership reports
    EXPECT_NE(wire.find("0x17\t239.1.2.3"), std::string::npos) << wire;  // our leave messages
}

TEST(StreamLab, TheStreamComesBackWithTheLinkAndWaitsWithoutSpinningMeanwhile) {
    if (!Lab::available()) GTEST_SKIP() << "no lab here";
    Lab lab(kConfig);
    constexpr unsigned kSize = 20000;
    Receiver receiver;
    bool ring = false;
    withUnicastStream(lab, kSize, receiver, [&](VexowireStream* stream, uint16_t port) {
        lab.stream("cam1", "10.77.1.1", port, 3, kSize, 1500, 10, 0);
        ASSERT_TRUE(receiver.waitForFrames(3));
        ring = stream->receiveFigures().ring;
        const vexowire::ReceiveFigures before = stream->receiveFigures();
        // The host's adapter goes down while the camera streams: those frames are lost on the way.
        ASSERT_EQ(lab.run({"ip", "link", "set", "eth0", "down"}).exitCode, 0);
        lab.stream("cam1", "10.77.1.1", port, 3, kSize, 1500, 10, 0);
        std::this_thread::sleep_for(300ms);  // several of the receive thread's waits
        const vexowire::ReceiveFigures down = stream->receiveFigures();
        ASSERT_EQ(lab.run({"ip", "link", "set", "eth0", "up"}).exitCode, 0);
        lab.stream("cam1", "10.77.1.1", port, 3, kSize, 1500, 10, 0);
        EXPECT_TRUE(receiver.waitForFrames(6));
        const vexowire::ReceiveFigures after = stream->receiveFigures();
        if (ring) {
            EXPECT_TRUE(after.ring);
            EXPECT_GE(down.adapterErrors, before.adapterErrors + 1);
            // The error ended one wait; a spin would have ended thousands.
            EXPECT_LE(down.emptyWakeUps - before.emptyWakeUps, 3u);
        }
    });
    const std::vector<Frame> frames = receiver.frames();
    ASSERT_GE(frames.size(), 6u);
    // The first three, then the three sent once the link was back; none of those sent while it was down.
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].record.blockId, i < 3 ? i + 1 : i + 4);
        expectCamsimImage(frames[i]);
    }
    if (!ring) GTEST_SKIP() << "the socket carried the stream: the packet ring's part was not tried";
}

TEST(StreamLab, RunsTheAdapterMergedAreCutApartAndTheSocketGetsSinglePacketsAfterTakingOver) {
    if (!Lab::available()) GTEST_SKIP() << "no lab here";
    Lab lab(kConfig);
    if (!lab.mergeAtHostAdapter()) GTEST_SKIP() << "the lab's host adapter cannot merge received packets here";
    constexpr unsigned kSize = 100000;  // 71 packets a frame, sent back to back
    Receiver receiver;
    vexowire::ReceiveFigures merging, after;
    withUnicastStream(lab, kSize, receiver, [&](VexowireStream* stream, uint16_t port) {
        lab.stream("cam1", "10.77.1.1", port, 10, kSize, 1500, 10, 0);
        EXPECT_TRUE(receiver.waitForFrames(10));
        merging = stream->receiveFigures();
        // One frame of packets larger than the network carries: the socket takes the stream over, and must get
        // the packets one by one again, as its receive batch takes them (merged ones would be cut short there).
        lab.stream("cam1", "10.77.1.1", port, 1, kSize, 3000, 10, 0);
        lab.stream("cam1", "10.77.1.1", port, 10, kSize, 1500, 10, 0);
        EXPECT_TRUE(receiver.waitForFrames(20));
        after = stream->receiveFigures();
    });
    if (!merging.ring) GTEST_SKIP() << "the socket carried the stream: the packet ring's part was not tried";
    if (merging.merged == 0)
        GTEST_SKIP() << "nothing was merged: the system gives the ring no offload header here, or merged no run";
    EXPECT_EQ(merging.path, vexowire::ReceivePath::Ring);
    EXPECT_GE(merging.segments, 4 * merging.merged);  // runs, not single packets
    EXPECT_EQ(after.path, vexowire::ReceivePath::CameraPieces);
    // Only the frame in pieces was too long for the socket's batch (34 data packets); a merged run would be too.
    EXPECT_LE(after.oversized - merging.oversized, 34u);
    const std::vector<Frame> frames = receiver.frames();
    ASSERT_GE(frames.size(), 20u);
    for (size_t i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].record.blockId, i < 10 ? i + 1 : i + 2);  // the frame in pieces is lost
        expectCamsimImage(frames[i]);
    }
}

}  // namespace
