// GVCPTransportEx and GVCPTransport on loopback against a scripted camera: every rule of the exchange.
#include "VexowireWinsock/VexowireWinsock.h"

#include "ScriptedResponder.h"
#include "VexowireWinsock/control/Camera.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <set>
#include <thread>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// Answers to this command carry 0x0081, which acknowledgeOf derives from the command.
constexpr int32_t kReadreg = 0x0080;
// Register address 0x00000A04, the four-byte payload of each READREG below.
const Bytes kRegister{0x00, 0x00, 0x0A, 0x04};

// A camera handle on a scripted responder; the script may be set per test before the first command.
class Transport : public ::testing::Test {
protected:
    // The responder binds its own loopback port and the handle is opened to it, so each test talks
    // to its own scripted camera.
    void start(ScriptedResponder::Script script) {
        responder = std::make_unique<ScriptedResponder>(std::move(script));
        ASSERT_TRUE(responder->isRunning());
        ASSERT_EQ(openCamera(&camera, kLoopback, responder->port()), Vexowire_OK);
    }
    // camera stays null when start failed before opening, so only a handle that exists is closed.
    void TearDown() override {
        if (camera != nullptr) closeCamera(camera);
    }
    // Arguments: handle, command, payload length and bytes, acknowledge size, buffer, attempts,
    // then timeout in milliseconds; the reply's payload lands in answer.
    Vexowire_RETURN readreg(int32_t attempts = 3, int32_t timeout = 200) {
        return GVCPTransportEx(camera, kReadreg, 4, kRegister.data(), 4, answer.data(), attempts, timeout);
    }
    // The request id sits in bytes 6 and 7 of each command the responder recorded, in arrival
    // order.
    std::vector<uint16_t> idsOnWire() const {
        std::vector<uint16_t> ids;
        for (const Bytes& c : responder->commands()) ids.push_back(field16(c, 6));
        return ids;
    }

    std::unique_ptr<ScriptedResponder> responder;
    VexowireCamera* camera = nullptr;
    std::array<uint8_t, 4> answer{};
};

const Bytes kValue{0x12, 0x34, 0x56, 0x78};

// The first exchange on a new handle uses id 1; GVCPTransport, which takes no attempts or timeout,
// uses the next id, 2.
TEST_F(Transport, ReadregSendsCommandAndCopiesPayload) {
    start([](const Bytes& c, ScriptedResponder::Turn& t) { t.reply(acknowledgeOf(c, kValue)); });
    EXPECT_EQ(readreg(), Vexowire_OK);
    EXPECT_EQ(Bytes(answer.begin(), answer.end()), kValue);
    EXPECT_EQ(GVCPTransport(camera, kReadreg, 4, kRegister.data(), 4, answer.data()), Vexowire_OK);
    const std::vector<Bytes> sent = responder->commands();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Bytes{0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x0A, 0x04}));
    EXPECT_EQ(field16(sent[1], 6), 2);
}

// A nonzero camera status (0x8006) becomes the return value, yet the payload is still copied.
TEST_F(Transport, CameraStatusIsPassedThroughWithPayload) {
    start([](const Bytes& c, ScriptedResponder::Turn& t) { t.reply(acknowledgeOf(c, kValue, 0x8006)); });
    EXPECT_EQ(readreg(), 0x8006);
    EXPECT_EQ(Bytes(answer.begin(), answer.end()), kValue);
}

// The camera ignores command 0; the resend repeats id 1 byte for byte, and only the next exchange
// moves to 2.
TEST_F(Transport, LostCommandIsResentWithTheSameId) {
    start([](const Bytes& c, ScriptedResponder::Turn& t) {
        if (t.index() != 0) t.reply(acknowledgeOf(c, kValue));
    });
    // Each try waits long enough that the answer to the resend comes within it, also under Wine on a busy
    // machine (at 50 ms a late answer let a third try go out).
    EXPECT_EQ(readreg(3, 500), Vexowire_OK);
    EXPECT_EQ(readreg(3, 500), Vexowire_OK);
    EXPECT_EQ(idsOnWire(), (std::vector<uint16_t>{1, 1, 2}));
    const std::vector<Bytes> sent = responder->commands();
    EXPECT_EQ(sent[0], sent[1]);
}

// Four attempts of 20 ms go unanswered, each resending id 1; the responder may still be reading
// the last of them when readreg returns, hence the wait. Afterwards the same handle succeeds with
// id 2.
TEST_F(Transport, SilentCameraGivesNoAcknowledgeAfterAllAttemptsAndStaysUsable) {
    std::atomic<bool> answering{false};  // read on the responder's thread
    start([&](const Bytes& c, ScriptedResponder::Turn& t) {
        if (answering) t.reply(acknowledgeOf(c, kValue));
    });
    EXPECT_EQ(readreg(4, 20), Vexowire_ERROR_NO_ACKNOWLEDGE);
    ASSERT_TRUE(responder->waitForCommands(4, 1s));
    answering = true;
    EXPECT_EQ(readreg(4, 200), Vexowire_OK);
    EXPECT_EQ(idsOnWire(), (std::vector<uint16_t>{1, 1, 1, 1, 2}));
}

// Before the real answer come ids one above and one below ours and cuts of the good answer from 0
// to 7 bytes, each shorter than the 8-byte header; all are skipped within the same attempt.
TEST_F(Transport, DatagramsWithAnotherIdOrTooShortArePassedOver) {
    start([](const Bytes& c, ScriptedResponder::Turn& t) {
        const uint16_t id = field16(c, 6);
        t.reply(acknowledge(0, kReadreg + 1, 4, static_cast<uint16_t>(id + 1), {9, 9, 9, 9}));
        t.reply(acknowledge(0, kReadreg + 1, 4, static_cast<uint16_t>(id - 1), {9, 9, 9, 9}));
        const Bytes good = acknowledgeOf(c, kValue);
        for (size_t n = 0; n < 8; ++n) t.reply(Bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(n)));
        t.reply(good);
    });
    EXPECT_EQ(readreg(3, 500), Vexowire_OK);
    EXPECT_EQ(Bytes(answer.begin(), answer.end()), kValue);
    EXPECT_EQ(responder->commands().size(), 1u) << "no resend for a skipped datagram";
}

// The answer comes from a second socket, not the one the command went to, and is still accepted,
// so the sender's address is not compared.
TEST_F(Transport, AnswerFromAnotherSenderIsTaken) {
    platform::UdpSocket other = platform::UdpSocket::open();
    ASSERT_TRUE(other.bind(kLoopback, 0));
    std::atomic<uint16_t> clientPort{0};
    start([&](const Bytes& c, ScriptedResponder::Turn& t) {
        if (t.index() != 0) other.sendTo(acknowledgeOf(c, kValue), {kLoopback, clientPort});
    });
    // The handle's port is known only after its first send.
    EXPECT_EQ(GVCPTransportEx(camera, 0x0082, 0, nullptr, 0, nullptr, 1, 0), Vexowire_OK);
    ASSERT_TRUE(responder->waitForCommands(1, 1s));
    // Atomic because the script reads it on the responder's thread.
    clientPort = camera->socket.localEndpoint().port;
    EXPECT_EQ(readreg(), Vexowire_OK);
    EXPECT_EQ(Bytes(answer.begin(), answer.end()), kValue);
    // The script sends through our socket: the responder's thread ends before the socket does.
    responder.reset();
}

// Each fault is a reply that must end the exchange at once with the listed code and no resend.
struct FaultCase {
    const char* name;
    // The answer to a READREG with the given request id.
    Bytes (*answer)(uint16_t id);
    uint16_t acknowledgeSize;
    bool withBuffer;
    Vexowire_RETURN expected;
};

const FaultCase kFaults[] = {
    {"pendingAck", [](uint16_t id) { return acknowledge(0, 0x0089, 4, id, {0, 0, 0, 1}); }, 4, true,
     Vexowire_ERROR_WRONG_ANSWER},
    {"lengthFourSixteenBytes", [](uint16_t id) { return acknowledge(0, 0x0081, 4, id, Bytes(8, 1)); }, 16, true,
     Vexowire_ERROR_LENGTH_MISMATCH},
    {"lengthBeyondDatagram", [](uint16_t id) { return acknowledge(0, 0x0081, 540, id, Bytes(4, 1)); }, 600, true,
     Vexowire_ERROR_LENGTH_MISMATCH},
    {"longerThanBuffer", [](uint16_t id) { return acknowledge(0, 0x0081, 8, id, Bytes(8, 1)); }, 4, true,
     Vexowire_ERROR_ACKNOWLEDGE_TOO_LONG},
    {"noBuffer", [](uint16_t id) { return acknowledge(0, 0x0081, 4, id, Bytes(4, 1)); }, 4, false,
     Vexowire_ERROR_NO_ACKNOWLEDGE_BUFFER},
    {"answerCheckedFirst", [](uint16_t id) { return acknowledge(0, 0x0085, 99, id); }, 4, false,
     Vexowire_ERROR_WRONG_ANSWER},
    {"lengthBeforeSize", [](uint16_t id) { return acknowledge(0, 0x0081, 99, id); }, 4, false,
     Vexowire_ERROR_LENGTH_MISMATCH},
    {"sizeBeforeBuffer", [](uint16_t id) { return acknowledge(0, 0x0081, 8, id, Bytes(8, 1)); }, 4, false,
     Vexowire_ERROR_ACKNOWLEDGE_TOO_LONG},
};

// Reuses the Transport fixture, so each fault case gets its own responder and handle.
class TransportFault : public Transport, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(TransportFault, EndsAtOnceWithItsCode) {
    const FaultCase& f = GetParam();
    start([&](const Bytes& c, ScriptedResponder::Turn& t) {
        if (t.index() == 0) t.reply(f.answer(field16(c, 6)));
    });
    // Sixteen spare bytes of 0xEE past acknowledgeSize show any write beyond the acknowledge
    // buffer.
    std::vector<uint8_t> buffer(f.acknowledgeSize + 16, 0xEE);
    EXPECT_EQ(GVCPTransportEx(camera, kReadreg, 4, kRegister.data(), f.acknowledgeSize,
                              f.withBuffer ? buffer.data() : nullptr, 3, 500),
              f.expected);
    EXPECT_EQ(responder->commands().size(), 1u) << "no further attempt after a faulty acknowledge";
    EXPECT_EQ(buffer[f.acknowledgeSize], 0xEE) << "written past the acknowledge buffer";
    // A follow-up read that gets no answer shows the handle still works and that the faulty
    // exchange used up id 1.
    EXPECT_EQ(readreg(1, 10), Vexowire_ERROR_NO_ACKNOWLEDGE);
    // That command is not answered, so the responder may take it in after our 10 ms.
    ASSERT_TRUE(responder->waitForCommands(2, std::chrono::seconds(2)));
    EXPECT_EQ(idsOnWire().back(), 2) << "the id advanced after the fault";
}

INSTANTIATE_TEST_SUITE_P(Cases, TransportFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// With the 8 header bytes a 549-byte answer is too big for the receive buffer; it counts as a
// failed receive, so the attempt ends and id 1 is resent, and the 548-byte second answer fills
// buffer[0..539].
TEST_F(Transport, DatagramLongerThanReceiveBufferIsAFailedReceive) {
    start([](const Bytes& c, ScriptedResponder::Turn& t) {
        if (t.index() == 0)
            t.reply(acknowledgeOf(c, Bytes(541, 0x55)));  // 549 bytes
        else
            t.reply(acknowledgeOf(c, Bytes(540, 0x66)));  // 548 bytes, the most that fits
    });
    std::vector<uint8_t> buffer(600, 0xEE);
    EXPECT_EQ(GVCPTransportEx(camera, kReadreg, 4, kRegister.data(), 541, buffer.data(), 3, 500), Vexowire_OK);
    EXPECT_EQ(idsOnWire(), (std::vector<uint16_t>{1, 1})) << "the oversized answer led to a resend";
    EXPECT_EQ(buffer[539], 0x66);
    EXPECT_EQ(buffer[540], 0xEE);
}

// Flag byte 0x00 and one send despite 3 attempts and a 60 s timeout, with no wait; the 50 ms sleep
// gives any stray resend time to show up.
TEST_F(Transport, WithoutAcknowledgeSizeOneUnflaggedSendAndNoWait) {
    start([](const Bytes&, ScriptedResponder::Turn&) {});
    const std::array<uint8_t, 8> payload{0, 0, 0x0A, 0x04, 0, 0, 0, 1};
    EXPECT_EQ(GVCPTransportEx(camera, 0x0082, 8, payload.data(), 0, nullptr, 3, 60000), Vexowire_OK);
    ASSERT_TRUE(responder->waitForCommands(1, 1s));
    std::this_thread::sleep_for(50ms);
    const std::vector<Bytes> sent = responder->commands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Bytes{0x42, 0x00, 0x00, 0x82, 0x00, 0x08, 0x00, 0x01, 0, 0, 0x0A, 0x04, 0, 0, 0, 1}));
}

// Zero and negative attempts send nothing but each still takes an id, 1 and 2, so the read that
// succeeds goes out with 3.
TEST_F(Transport, NoAttemptsSendsNothingButUsesAnId) {
    start([](const Bytes& c, ScriptedResponder::Turn& t) { t.reply(acknowledgeOf(c, kValue)); });
    EXPECT_EQ(readreg(0), Vexowire_ERROR_NO_ACKNOWLEDGE);
    EXPECT_EQ(readreg(-5), Vexowire_ERROR_NO_ACKNOWLEDGE);
    EXPECT_EQ(readreg(), Vexowire_OK);
    EXPECT_EQ(idsOnWire(), (std::vector<uint16_t>{3}));
}

// 65533 zero-attempt reads use ids 1 to 65533 with no traffic; the next four go out as 65534,
// 65535, then wrap past 0 to 1 and 2.
TEST_F(Transport, RequestIdWrapsToOneNeverZero) {
    start([](const Bytes& c, ScriptedResponder::Turn& t) { t.reply(acknowledgeOf(c, kValue)); });
    for (int i = 0; i < 65533; ++i) ASSERT_EQ(readreg(0), Vexowire_ERROR_NO_ACKNOWLEDGE);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(readreg(), Vexowire_OK);
    EXPECT_EQ(idsOnWire(), (std::vector<uint16_t>{65534, 65535, 1, 2}));
}

// Command 0x10080 and both sizes 0x10004 are cut to 0x0080 and 4, so the bytes match a plain
// READREG.
TEST_F(Transport, SixteenBitArgumentsUseTheirLowBits) {
    start([](const Bytes& c, ScriptedResponder::Turn& t) { t.reply(acknowledgeOf(c, kValue)); });
    EXPECT_EQ(GVCPTransportEx(camera, 0x10080, 0x10004, kRegister.data(), 0x10004, answer.data(), 3, 200),
              Vexowire_OK);
    ASSERT_EQ(responder->commands().size(), 1u);
    EXPECT_EQ(responder->commands()[0],
              (Bytes{0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x0A, 0x04}));
}

TEST_F(Transport, FloodOfForeignIdsCannotHoldTheCaller) {
    // The camera answers the first command with an endless stream of datagrams carrying other ids;
    // each attempt must still end at its own deadline, so the resend arrives during the flood.
    std::atomic<bool> resent{false};
    // Up to 2000 datagrams 1 ms apart, stopping early once the resend is waiting, so resent is
    // true only if the second attempt began while the flood still ran.
    start([&](const Bytes& c, ScriptedResponder::Turn& t) {
        if (t.index() != 0) return;
        for (int i = 0; i < 2000 && !t.anotherCommandWaiting(); ++i) {
            t.reply(acknowledge(0, kReadreg + 1, 4, static_cast<uint16_t>(field16(c, 6) + 7), kValue));
            std::this_thread::sleep_for(1ms);
        }
        resent = t.anotherCommandWaiting();
    });
    // Two attempts of 30 ms each; the flood's id is ours plus 7, never ours.
    EXPECT_EQ(readreg(2, 30), Vexowire_ERROR_NO_ACKNOWLEDGE);
    ASSERT_TRUE(responder->waitForCommands(2, 10s));
    EXPECT_EQ(idsOnWire(), (std::vector<uint16_t>{1, 1}));
    // Resetting joins the responder's thread, so the script has finished writing resent before it
    // is read.
    responder.reset();
    EXPECT_TRUE(resent) << "the first attempt lasted as long as the flood";
}

TEST_F(Transport, ThreadsSharingAHandleNeverInterleave) {
    // Every register read answers with its own address; the camera takes a moment for each and
    // notes whether a second command arrived before it had answered the first.
    std::atomic<int> overlaps{0};
    // The 200 µs pause leaves room for a second command to arrive before the reply; one waiting
    // then counts as an overlap.
    start([&](const Bytes& c, ScriptedResponder::Turn& t) {
        std::this_thread::sleep_for(200us);
        if (t.anotherCommandWaiting()) ++overlaps;
        t.reply(acknowledgeOf(c, Bytes(c.begin() + 8, c.begin() + 12)));
    });
    constexpr int kPerThread = 150;
    std::atomic<int> wrongAnswers{0};
    auto worker = [&](uint8_t thread) {
        for (int i = 0; i < kPerThread; ++i) {
            // Each address encodes the thread and loop index and the camera answers with the
            // address bytes, so a reply handed to the wrong caller shows as a mismatch.
            const std::array<uint8_t, 4> address{thread, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
            std::array<uint8_t, 4> value{};
            if (GVCPTransportEx(camera, kReadreg, 4, address.data(), 4, value.data(), 3, 1000) != Vexowire_OK ||
                value != address)
                ++wrongAnswers;
        }
    };
    std::thread a(worker, 1), b(worker, 2);
    a.join();
    b.join();
    EXPECT_EQ(wrongAnswers, 0);
    EXPECT_EQ(overlaps, 0);
    // Ids 1 to 300 in strict order mean each exchange sent once and ids were taken one exchange at
    // a time.
    std::vector<uint16_t> expected(2 * kPerThread);
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<uint16_t>(i + 1);
    EXPECT_EQ(idsOnWire(), expected);
}

// A default-built handle and a null handle both return the timeout-not-set code, and the default
// one keeps request id 1.
TEST(TransportSocket, UnusableSocketFailsBeforeSending) {
    VexowireCamera camera;  // its socket was never opened
    std::array<uint8_t, 4> value{};
    EXPECT_EQ(GVCPTransportEx(&camera, kReadreg, 4, kRegister.data(), 4, value.data(), 3, 200),
              Vexowire_ERROR_TIMEOUT_NOT_SET);
    EXPECT_EQ(camera.requestId, 1) << "the id is only used by an exchange that got to send";
    EXPECT_EQ(GVCPTransportEx(nullptr, kReadreg, 4, kRegister.data(), 4, value.data(), 3, 200),
              Vexowire_ERROR_TIMEOUT_NOT_SET);
}

}  // namespace
