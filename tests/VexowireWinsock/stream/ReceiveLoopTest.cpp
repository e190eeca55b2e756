// The receive thread's pass with a scripted source and an injected clock: how long it waits, that the silence
// scan acts 40 ms after the last datagram and not before, and the pause after a short batch.
#include "VexowireWinsock/stream/ReceiveLoop.h"

#include "GvspPackets.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using namespace vexowire;
using namespace stream_testing;

namespace {

constexpr int64_t kMs = 1000;

// Datagrams that come at a time on the injected clock; none for a wake-up that brings nothing (a shut-down
// socket, a signal).
struct Arrival {
    int64_t at;
    std::vector<Bytes> datagrams;
};

class ScriptedSource : public ReceiveSource {
public:
    int receive(int64_t timeout) override {
        waits.push_back(timeout);
        if (timeout < 0) {
            EXPECT_FALSE(bounded) << "the loop keeps time: every wait has an end";
            return 0;  // nothing comes, and the injected clock has no end to run to
        }
        if (!script.empty() && script.front().at <= clock + timeout) {
            clock = std::max(clock, script.front().at);
            taken = std::move(script.front().datagrams);
            script.pop_front();
            return static_cast<int>(taken.size());
        }
        clock += timeout;
        return 0;
    }
    std::span<const uint8_t> datagram(size_t i) override { return taken[i]; }
    int64_t now() override { return clock; }
    void pause(int64_t microseconds) override {
        pauses.push_back(microseconds);
        clock += microseconds;
    }

    int64_t clock = 0;
    bool bounded = true;
    std::deque<Arrival> script;
    std::vector<Bytes> taken;
    std::vector<int64_t> waits, pauses;
};

// Records when (on the injected clock) each resend request went out.
class TimedLink : public AssemblerLink {
public:
    explicit TimedLink(ScriptedSource& s) : source(s) {}
    void sendResend(std::span<const uint8_t>) override { requestTimes.push_back(source.now()); }
    void post(int32_t) override {}
    bool waitReturned(FrameBuffer&) override { return true; }
    ScriptedSource& source;
    std::vector<int64_t> requestTimes;
};

// Buffer size 10, packet size 40: ids 0 (leader), 1-3 (data), 4 (trailer).
std::vector<Bytes> packetsOf(uint16_t block, std::initializer_list<uint32_t> ids) {
    const std::vector<Bytes> all = framePackets(block, 10, 4);
    std::vector<Bytes> chosen;
    for (uint32_t id : ids) chosen.push_back(all.at(id));
    return chosen;
}

struct Rig {
    explicit Rig(ReceivePolicy policy = {})
        : link(source), assembler(*streamGeometry(10, 40), 3, false, true, link), silence(0),
          loop(source, assembler, lock, silence, policy) {}
    // Steps until the injected clock has passed `until`.
    void runUntil(int64_t until) {
        for (int guard = 0; source.clock < until && guard < 1000; ++guard) loop.step(closing);
    }
    ScriptedSource source;
    TimedLink link;
    FrameAssembler assembler;
    std::mutex lock;
    SilenceWatch silence;
    ReceiveLoop loop;
    std::atomic<bool> closing{false};
};

struct SilenceCase {
    const char* name;
    std::vector<int64_t> arrivals;      // when datagrams of frame 1 (never complete) come
    std::vector<int64_t> emptyWakeUps;  // wake-ups that bring nothing
    std::vector<int64_t> scans;         // when the scan must ask for the missing packets
};

TEST(ReceiveLoop, SilenceScanActsFortyMillisecondsAfterTheLastDatagramAndEveryFortyAfterThat) {
    const SilenceCase cases[] = {
        {"one arrival", {0}, {}, {40 * kMs, 80 * kMs}},
        {"a later datagram starts the count again", {0, 30 * kMs}, {}, {70 * kMs, 110 * kMs}},
        {"a wake-up without datagrams changes nothing", {0}, {25 * kMs}, {40 * kMs, 80 * kMs}},
        {"arrivals closer than 40 ms put the scan off", {0, 39 * kMs, 78 * kMs, 117 * kMs}, {}, {157 * kMs}},
    };
    for (const SilenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        std::vector<Arrival> script;
        for (size_t i = 0; i < c.arrivals.size(); ++i)
            script.push_back({c.arrivals[i], packetsOf(1, {static_cast<uint32_t>(i % 2)})});
        for (int64_t at : c.emptyWakeUps) script.push_back({at, {}});
        std::sort(script.begin(), script.end(), [](const Arrival& a, const Arrival& b) { return a.at < b.at; });
        rig.source.script.assign(script.begin(), script.end());
        rig.runUntil(c.arrivals.back());
        EXPECT_TRUE(rig.link.requestTimes.empty());
        rig.runUntil(c.scans.back());
        EXPECT_EQ(rig.link.requestTimes, c.scans);
    }
}

TEST(ReceiveLoop, EveryWaitEndsAtTheSilenceDeadline) {
    Rig rig;
    rig.source.script = {{5 * kMs, packetsOf(1, {0})}, {12 * kMs, packetsOf(1, {1})}};
    rig.runUntil(52 * kMs);
    // From 0: up to 40 ms, got one at 5; from 5: up to 45, got one at 12; from 12: up to the scan at 52.
    EXPECT_EQ(rig.source.waits, (std::vector<int64_t>{40 * kMs, 40 * kMs, 40 * kMs}));
    EXPECT_EQ(rig.link.requestTimes, (std::vector<int64_t>{52 * kMs}));
    EXPECT_EQ(rig.loop.datagrams(), 2u);
    EXPECT_EQ(rig.loop.wakeUps(), 2u);
}

TEST(ReceiveLoop, ShortBatchesPauseBeforeTheNextWaitLongOnesNot) {
    struct PauseCase {
        const char* name;
        int64_t gather;
        int leastBatch;
        size_t batch;
        std::vector<int64_t> pauses;
    };
    const PauseCase cases[] = {
        {"short batch", 200, 2, 3, {200}},
        {"a batch of the short limit", 200, 2, 8, {}},
        {"a batch of one: datagrams come slower than wake-ups", 200, 2, 1, {}},
        {"a batch of one where one is enough", 200, 1, 1, {200}},
        {"the least batch that pauses", 200, 3, 3, {200}},
        {"below the least batch", 200, 3, 2, {}},
        {"no gathering", 0, 2, 3, {}},
        {"never past the silence deadline", 50 * kMs, 2, 2, {40 * kMs}},
    };
    for (const PauseCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(ReceivePolicy{true, c.gather, c.leastBatch, 8});
        std::vector<Bytes> batch;
        for (size_t i = 0; i < c.batch; ++i) batch.push_back(packetsOf(1, {static_cast<uint32_t>(i % 5)})[0]);
        rig.source.script = {{1 * kMs, batch}};
        rig.loop.step(rig.closing);
        EXPECT_EQ(rig.source.pauses, c.pauses);
    }
}

TEST(ReceiveLoop, WhereATimerKeepsTimeTheLoopWaitsWithoutLimitAndNeverScans) {
    Rig rig(ReceivePolicy{false, 0, 2, 8});
    rig.assembler.onDatagram(packetsOf(1, {0})[0]);  // a frame that waits for the rest
    rig.source.bounded = false;
    rig.source.clock = 100 * kMs;  // long past the silence deadline
    EXPECT_EQ(rig.loop.step(rig.closing), ReceiveOutcome::Idle);
    EXPECT_EQ(rig.source.waits, (std::vector<int64_t>{-1}));
    EXPECT_TRUE(rig.link.requestTimes.empty());
    // The timer asks the same watch: due 40 ms after the last datagram, then 40 ms after that.
    EXPECT_FALSE(rig.silence.due(39 * kMs));
    EXPECT_TRUE(rig.silence.due(40 * kMs));
    EXPECT_FALSE(rig.silence.due(79 * kMs));
    EXPECT_TRUE(rig.silence.due(80 * kMs));
}

}  // namespace
