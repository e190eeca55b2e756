// The attempt loop against a scripted link with its own clock: deadlines, resends, passing over.
#include "VexowireWinsock/control/Exchange.h"

#include "ScriptedResponder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>

using namespace vexowire;
using testing_support::acknowledge;
using testing_support::Bytes;

namespace {

// Replies count as answers to this command when they carry kCommand + 1 (0x0081), as kGoodAnswer
// does.
constexpr uint16_t kCommand = 0x0080;
// The flood's datagrams carry kId + 1, so they are never the answer to this request.
constexpr uint16_t kId = 7;

// A link whose datagrams arrive at scripted times on a clock that only moves when the loop waits.
class ScriptedLink {
public:
    // Milliseconds become microseconds, the unit of every time on this link; a timeout of 0 lets a
    // receive given no wait run until something is queued.
    explicit ScriptedLink(uint32_t timeoutMilliseconds) : timeout_(int64_t{timeoutMilliseconds} * 1000) {}

    // Each send is stamped with the current clock so tests can check when resends went out; onSend
    // gets the zero-based index of the send and that time, and may script new arrivals from it.
    void send(std::span<const uint8_t> datagram) {
        sendTimes.push_back(now_);
        sent.emplace_back(datagram.begin(), datagram.end());
        if (onSend) onSend(sent.size() - 1, now_);
    }

    // A receive ends at the earliest of the next flood datagram, the next scripted arrival and the
    // deadline (now plus the given wait, or plus the link's timeout when none is given), and the
    // clock jumps to that time.
    LinkReceived receive(std::span<uint8_t> buffer, std::optional<int64_t> wait) {
        // The cap of 100000 receives turns an exchange that never ends into a failed test rather
        // than a hang.
        if (++receives > 100000) return {LinkStatus::Failed, 0, false};  // the loop does not end
        const bool unlimited = !wait && timeout_ == 0;
        const int64_t deadline = now_ + (wait ? *wait : timeout_);
        std::optional<int64_t> floodAt;
        // nextFlood starts at 0, so the first flood datagram is due at once; max keeps a flood
        // time already passed from moving the clock backwards.
        if (floodPeriod > 0) floodAt = std::max(now_, nextFlood);
        const bool queued = !arrivals.empty() && (unlimited || arrivals.front().first <= deadline);
        // On a tie the scripted arrival wins, because the flood must come strictly earlier.
        if (floodAt && (unlimited || *floodAt <= deadline) && (!queued || *floodAt < arrivals.front().first)) {
            now_ = *floodAt;
            nextFlood = now_ + floodPeriod;
            return deliver(buffer, acknowledge(0, kCommand + 1, 0, kId + 1));
        }
        if (queued) {
            // max keeps the clock from going backwards for an arrival scripted at a time already
            // passed.
            now_ = std::max(now_, arrivals.front().first);
            Bytes datagram = arrivals.front().second;
            arrivals.pop_front();
            // Without failEmpty the empty datagram is delivered as a zero-length Ok receive, a
            // runt for the exchange to pass over.
            if (datagram.empty() && failEmpty) return {LinkStatus::Failed, 0, false};
            return deliver(buffer, datagram);
        }
        // With unlimited waiting and nothing left to deliver, failing is the only way to end the
        // receive.
        if (unlimited) return {LinkStatus::Failed, 0, false};
        // Nothing came before the deadline, so the clock moves to it and a timed-out receive costs
        // exactly its wait.
        now_ = deadline;
        return {LinkStatus::Timeout, 0, false};
    }

    int64_t nowMicroseconds() const { return now_; }

    void arriveAt(int64_t when, Bytes datagram) {
        arrivals.emplace_back(when, std::move(datagram));
        // Sorting keeps the earliest arrival at the front, so arriveAt may be called in any order,
        // also from onSend during a run.
        std::sort(arrivals.begin(), arrivals.end(), [](auto& a, auto& b) { return a.first < b.first; });
    }

    std::vector<int64_t> sendTimes;
    std::vector<Bytes> sent;
    std::function<void(size_t, int64_t)> onSend;
    int64_t floodPeriod = 0;  // a datagram with another id every so many microseconds, for ever
    int64_t nextFlood = 0;
    bool failEmpty = false;   // an empty scripted datagram stands for a failed receive
    int receives = 0;

private:
    LinkReceived deliver(std::span<uint8_t> buffer, const Bytes& datagram) {
        const size_t n = std::min(buffer.size(), datagram.size());
        std::copy_n(datagram.begin(), n, buffer.begin());
        // The reported size is the full datagram, not what was copied, and the flag tells the
        // caller it was cut short.
        return {LinkStatus::Ok, datagram.size(), datagram.size() > buffer.size()};
    }

    int64_t timeout_;
    int64_t now_ = 0;
    std::deque<std::pair<int64_t, Bytes>> arrivals;
};

struct Exchange {
    // request points into command and answer, which works because they are declared before it and
    // so are built first.
    explicit Exchange(int32_t attempts, uint32_t timeoutMilliseconds, uint16_t acknowledgeSize = 4)
        : request{command, kCommand, kId, acknowledgeSize, answer.data(), attempts, timeoutMilliseconds} {}
    // 0x42, flag 0x01, command 0x0080, length 4, id 7, then a four-byte zero payload.
    std::array<uint8_t, 12> command{0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0x00, kId, 0, 0, 0, 0};
    std::array<uint8_t, 4> answer{};
    ExchangeRequest request;
};

const Bytes kGoodAnswer = acknowledge(0, kCommand + 1, 4, kId, {0xCA, 0xFE, 0xBA, 0xBE});

// Floods arrive every 10 ms, inside each 50 ms attempt; sends at 0, 50000 and 100000 show each
// attempt still ended on its own deadline.
TEST(ExchangeDeadline, FloodOfForeignDatagramsCannotHoldTheCaller) {
    ScriptedLink link(50);
    link.floodPeriod = 10000;
    Exchange x(3, 50);
    EXPECT_EQ(runExchange(link, x.request), Vexowire_ERROR_NO_ACKNOWLEDGE);
    ASSERT_LT(link.receives, 100000) << "the exchange never gave up";
    EXPECT_EQ(link.sendTimes, (std::vector<int64_t>{0, 50000, 100000}));
    EXPECT_LE(link.nowMicroseconds(), 150000);
}

// Had the foreign datagram at 40 ms restarted the 50 ms wait, the first attempt would have run to
// 90 ms and taken the answer at 60 ms with no resend.
TEST(ExchangeDeadline, ForeignDatagramsDoNotExtendTheAttempt) {
    ScriptedLink link(50);
    Exchange x(2, 50);
    link.arriveAt(40000, acknowledge(0, kCommand + 1, 4, kId - 1, {1, 2, 3, 4}));
    link.arriveAt(60000, kGoodAnswer);  // after the first attempt's deadline
    EXPECT_EQ(runExchange(link, x.request), 0);
    EXPECT_EQ(link.sendTimes, (std::vector<int64_t>{0, 50000})) << "the resend came at the first deadline";
    EXPECT_EQ(x.answer, (std::array<uint8_t, 4>{0xCA, 0xFE, 0xBA, 0xBE}));
}

// An id-0 acknowledge, a seven-byte runt and a zero-length datagram are all skipped within the one
// attempt before the answer at 4 ms.
TEST(ExchangeDeadline, ForeignAndRuntDatagramsArePassedOverWithoutResend) {
    ScriptedLink link(50);
    Exchange x(3, 50);
    link.arriveAt(1000, acknowledge(0, kCommand + 1, 4, 0, {1, 2, 3, 4}));
    link.arriveAt(2000, Bytes{0x00, 0x00, 0x00, 0x81, 0x00, 0x00, 0x00});
    link.arriveAt(3000, Bytes{});
    link.arriveAt(4000, kGoodAnswer);
    EXPECT_EQ(runExchange(link, x.request), 0);
    EXPECT_EQ(link.sent.size(), 1u);
}

// The 549-byte acknowledge (8 header bytes plus 541) is flagged as too big for the receive buffer,
// and the empty datagram with failEmpty is a failed receive; either ends the first attempt at 5
// ms, so the resend goes out at 5000 and onSend schedules the answer 1 ms later.
TEST(ExchangeDeadline, OversizedOrFailedReceiveEndsTheAttempt) {
    for (bool oversized : {true, false}) {
        SCOPED_TRACE(oversized ? "oversized" : "failed receive");
        ScriptedLink link(50);
        link.failEmpty = !oversized;
        Exchange x(2, 50);
        Bytes big = acknowledge(0, kCommand + 1, 541, kId, Bytes(541, 0x55));
        link.arriveAt(5000, oversized ? big : Bytes{});
        link.onSend = [&](size_t index, int64_t now) {
            if (index == 1) link.arriveAt(now + 1000, kGoodAnswer);
        };
        EXPECT_EQ(runExchange(link, x.request), 0);
        EXPECT_EQ(link.sendTimes, (std::vector<int64_t>{0, 5000}));
        EXPECT_EQ(link.sent[0], link.sent[1]) << "a resend carries the same bytes and request id";
    }
}

// With a timeout of 0 the single attempt outwaits a foreign datagram and takes an answer 5 s after
// the send.
TEST(ExchangeDeadline, WithoutTimeoutTheAttemptWaitsForItsAnswer) {
    ScriptedLink link(0);
    Exchange x(1, 0);
    link.arriveAt(10000, acknowledge(0, kCommand + 1, 4, kId + 3, {1, 2, 3, 4}));
    link.arriveAt(5000000, kGoodAnswer);
    EXPECT_EQ(runExchange(link, x.request), 0);
    EXPECT_EQ(link.sent.size(), 1u);
}

// An acknowledge size of 0 means one send and no receive at all; zero or negative attempts send
// nothing and give no acknowledge.
TEST(ExchangeAttempts, NoAnswerWantedOrNoAttempts) {
    {
        ScriptedLink link(50);
        Exchange x(3, 50, 0);
        EXPECT_EQ(runExchange(link, x.request), 0);
        EXPECT_EQ(link.sent.size(), 1u);
        EXPECT_EQ(link.receives, 0);
    }
    for (int32_t attempts : {0, -1, INT32_MIN}) {
        ScriptedLink link(50);
        Exchange x(attempts, 50);
        EXPECT_EQ(runExchange(link, x.request), Vexowire_ERROR_NO_ACKNOWLEDGE);
        EXPECT_TRUE(link.sent.empty());
    }
}

}  // namespace
