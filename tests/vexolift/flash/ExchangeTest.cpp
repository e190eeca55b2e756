// One exchange with a scripted loader: what counts as a reply, tries, statuses, sequence numbers,
// and a reply port that another program holds.
#include "flash/Programmer.h"
#include "ScriptedLoader.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// A reply on loopback can take tens of milliseconds on a busy machine (the test command runs two
// tests at once beside other builds; under Wine it passes through Wine's server), so we wait 200 ms.
constexpr uint32_t kQuick = 200000;
// For the tests whose outcome depends on a reply coming within its try.
constexpr uint32_t kPatient = 1000000;

struct ExchangeTest : ::testing::Test {
    void SetUp() override {
        if (!inPrivateNetwork()) GTEST_SKIP() << "runs only through in-private-network.sh";
    }
};

// One exchange of `variant` with a single try (pof always makes 3).
int exchangeOnce(LoaderVariant variant, std::span<uint8_t> reply = {}) {
    switch (variant) {
    case LoaderVariant::Srec: return srecExchange(loopbackCamera(), 3, {}, reply, 1, kQuick);
    case LoaderVariant::Pof: return pofExchange(loopbackCamera(), 3, {}, kQuick);
    case LoaderVariant::Bin: {
        platform::UdpSocket socket = platform::UdpSocket::open();
        return binExchange(socket, {kLoopback, flash::kBinDevicePort}, 3, {}, reply, 1, kQuick);
    }
    }
    return -99;
}

const char* nameOf(LoaderVariant variant) {
    return variant == LoaderVariant::Srec ? "srec" : variant == LoaderVariant::Pof ? "pof" : "bin";
}

TEST_F(ExchangeTest, ReplyCountsOnlyWhenItFitsTheReceiveBuffer) {
    struct Case {
        LoaderVariant variant;
        size_t length;
        bool counts;
    };
    const Case cases[] = {
        {LoaderVariant::Srec, 1, true},   {LoaderVariant::Srec, 528, true}, {LoaderVariant::Srec, 529, false},
        {LoaderVariant::Srec, 0, false},  {LoaderVariant::Pof, 1, true},    {LoaderVariant::Pof, 12, true},
        {LoaderVariant::Pof, 13, false},  {LoaderVariant::Pof, 0, false},   {LoaderVariant::Bin, 12, true},
        {LoaderVariant::Bin, 528, true},  {LoaderVariant::Bin, 529, false}, {LoaderVariant::Bin, 11, false},
        {LoaderVariant::Bin, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.variant)) + " reply of " + std::to_string(c.length) + " bytes");
        // Only the first request gets the odd reply; later tries get none.
        ScriptedLoader loader(c.variant, [&](const ReceivedRequest& r) -> std::optional<std::vector<uint8_t>> {
            if (r.endCount > 0) return std::nullopt;
            std::vector<uint8_t> reply = statusReply(0);
            reply.resize(c.length, 0x5A);
            return reply;
        });
        ASSERT_TRUE(loader.listening());
        const int result = exchangeOnce(c.variant);
        EXPECT_EQ(result, c.counts ? 0 : -1);
        const size_t tries = c.variant == LoaderVariant::Pof ? 3 : 1;
        EXPECT_EQ(loader.requests().size(), c.counts ? 1 : tries);
    }
}

TEST_F(ExchangeTest, ReplyIsCopiedOnlyWhenItFitsTheCallersBuffer) {
    for (LoaderVariant variant : {LoaderVariant::Srec, LoaderVariant::Bin}) {
        SCOPED_TRACE(nameOf(variant));
        for (size_t length : {size_t{16}, size_t{17}}) {
            ScriptedLoader loader(variant, [&](const ReceivedRequest&) {
                std::vector<uint8_t> reply = statusReply(0);
                reply.resize(length, 0x5A);
                return std::optional(reply);
            });
            std::vector<uint8_t> buffer(16, 0xEE);
            ASSERT_EQ(exchangeOnce(variant, buffer), 0);
            EXPECT_EQ(buffer[15], length == 16 ? 0x5A : 0xEE);
            EXPECT_EQ(buffer[0], length == 16 ? 0x78 : 0xEE);
        }
    }
}

TEST_F(ExchangeTest, BinHandsBackTheStatusOfTheReply) {
    for (int32_t status : {0, 3, 5, -7}) {
        ScriptedLoader loader(LoaderVariant::Bin, [&](const ReceivedRequest&) { return std::optional(statusReply(status)); });
        EXPECT_EQ(exchangeOnce(LoaderVariant::Bin), status);
        EXPECT_EQ(loader.requests().size(), 1u);
    }
}

TEST_F(ExchangeTest, TriesResendTheSameRequestUntilAReplyComes) {
    const std::vector<uint8_t> payload = {1, 2, 3, 4, 5, 6, 7, 8};
    for (LoaderVariant variant : {LoaderVariant::Srec, LoaderVariant::Pof, LoaderVariant::Bin}) {
        for (size_t silentTries : {2, 3}) {
            SCOPED_TRACE(std::string(nameOf(variant)) + ", silent tries " + std::to_string(silentTries));
            std::atomic<size_t> seen{0};
            ScriptedLoader loader(variant, [&](const ReceivedRequest&) -> std::optional<std::vector<uint8_t>> {
                if (++seen <= silentTries) return std::nullopt;
                return statusReply(0);
            });
            platform::UdpSocket socket = platform::UdpSocket::open();
            // The default 3 tries, each with a wait long enough that a reply delayed by a busy machine
            // still counts for its try (the default 200 ms is not, under the sanitizers and Wine).
            int result = variant == LoaderVariant::Srec
                             ? srecExchange(loopbackCamera(), 1, payload, {}, 3, kPatient)
                         : variant == LoaderVariant::Pof
                             ? pofExchange(loopbackCamera(), 1, payload, kPatient)
                             : binExchange(socket, {kLoopback, flash::kBinDevicePort}, 1, payload, {}, 3, kPatient);
            EXPECT_EQ(result, silentTries < 3 ? 0 : -1);
            const auto requests = loader.requests();
            ASSERT_EQ(requests.size(), 3u);
            for (const ReceivedRequest& r : requests) EXPECT_EQ(r.bytes, requests[0].bytes);
            EXPECT_EQ(requests[0].bytes.size(), 24u);
        }
    }
}

TEST_F(ExchangeTest, ALateReplyWaitingOnTheBinSocketIsNotTakenForTheNextRequest) {
    // The camera answered an earlier request twice (late, once per try); the second answer still waits on the
    // upload's socket when the next request goes out, and this one the camera never got.
    ScriptedLoader loader(LoaderVariant::Bin, [](const ReceivedRequest&) { return std::optional<std::vector<uint8_t>>(); });
    platform::UdpSocket socket = platform::UdpSocket::open();
    ASSERT_TRUE(socket.bind(kLoopback, 0));
    platform::UdpSocket camera = platform::UdpSocket::open();
    ASSERT_TRUE(camera.bind(kLoopback, 0));
    ASSERT_EQ(camera.sendTo(statusReply(0), socket.localEndpoint()), 12);
    ASSERT_EQ(socket.waitReadable(kQuick), platform::WaitResult::Ready);
    const std::vector<uint8_t> chunk(520, 0x11);
    EXPECT_EQ(binExchange(socket, {kLoopback, flash::kBinDevicePort}, flash::kCommandData, chunk, {}, 1, kQuick), -1)
        << "the stale reply answered a request the camera never acknowledged";
    EXPECT_EQ(loader.requests().size(), 1u);
}

TEST_F(ExchangeTest, SequenceIsZeroForSrecAndPofAndCountsEveryBinCall) {
    for (LoaderVariant variant : {LoaderVariant::Srec, LoaderVariant::Pof}) {
        ScriptedLoader loader(variant, ScriptedLoader::camera(variant));
        exchangeOnce(variant);
        exchangeOnce(variant);
        for (const ReceivedRequest& r : loader.requests()) EXPECT_EQ(r.sequence, 0u) << nameOf(variant);
    }
    ScriptedLoader loader(LoaderVariant::Bin, [](const ReceivedRequest&) { return std::optional(statusReply(1)); });
    platform::UdpSocket socket = platform::UdpSocket::open();
    for (int call = 0; call < 4; ++call) binExchange(socket, {kLoopback, flash::kBinDevicePort}, 3, {}, {}, 1, kQuick);
    const auto requests = loader.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_GE(requests[0].sequence, 1u) << "the counter is raised before the first request";
    for (size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(requests[i].sequence, requests[i - 1].sequence + 1);
}

TEST_F(ExchangeTest, ReplyPortHeldByAnotherProgramFailsWithMessage) {
    for (LoaderVariant variant : {LoaderVariant::Srec, LoaderVariant::Pof}) {
        SCOPED_TRACE(nameOf(variant));
        ScriptedLoader loader(variant, ScriptedLoader::camera(variant));
        platform::UdpSocket holder = platform::UdpSocket::open();
        ASSERT_TRUE(holder.bind(0, variant == LoaderVariant::Srec ? flash::kSrecReplyPort : flash::kPofReplyPort));
        ::testing::internal::CaptureStderr();
        const int result = exchangeOnce(variant);
        const std::string error = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, -2);
        EXPECT_EQ(error, "Error: bind() failed\n");
        EXPECT_TRUE(loader.requests().empty());
    }
}

TEST_F(ExchangeTest, AnyDatagramOnTheReplyPortIsTheReply) {
    // The srec and pof loaders' replies are taken from whoever sends them, as the cameras have
    // always been served; a silent camera and a datagram from elsewhere make a reply.
    for (LoaderVariant variant : {LoaderVariant::Srec, LoaderVariant::Pof}) {
        SCOPED_TRACE(nameOf(variant));
        const uint16_t replyPort = variant == LoaderVariant::Srec ? flash::kSrecReplyPort : flash::kPofReplyPort;
        ScriptedLoader loader(variant, [replyPort](const ReceivedRequest&) {
            platform::UdpSocket stranger = platform::UdpSocket::open();
            stranger.bind(0x7F000002, 0);
            stranger.sendTo(statusReply(0), {kLoopback, replyPort});
            return std::optional<std::vector<uint8_t>>();
        });
        EXPECT_EQ(exchangeOnce(variant), 0);
    }
}

}  // namespace
