// A receive on Windows passes over the ICMP reports of earlier sends: scripted receives, a clock of
// the test's own.
#include "platform/win32/ReceiveSkippingReports.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

using platform::ReceiveStatus;
using platform::WaitResult;
using platform::win32::RawOutcome;
using platform::win32::RawReceive;

constexpr platform::Endpoint kCamera{0x0A4D0114, 3956};

// Each receive takes the next scripted outcome and advances the clock by its cost; a wait advances
// the clock by what it was given unless the script has a datagram ready for it.
struct Script {
    struct Step {
        RawReceive raw;
        int64_t costMicroseconds = 0;
    };
    std::deque<Step> steps;
    int64_t clock = 0;
    int receives = 0;
    std::vector<uint32_t> waits;

    RawReceive receiveOnce() {
        ++receives;
        if (steps.empty()) return {RawOutcome::Timeout, 0, {}};
        const Step step = steps.front();
        steps.pop_front();
        clock += step.costMicroseconds;
        return step.raw;
    }
    WaitResult wait(uint32_t microseconds) {
        waits.push_back(microseconds);
        if (!steps.empty() && steps.front().raw.outcome != RawOutcome::Timeout) return WaitResult::Ready;
        clock += microseconds;
        return WaitResult::Timeout;
    }
    platform::Received run(uint32_t timeoutMilliseconds, size_t bufferSize = 64) {
        return platform::win32::receiveSkippingReports([this] { return receiveOnce(); },
                                                       [this](uint32_t us) { return wait(us); },
                                                       [this] { return clock; }, timeoutMilliseconds, bufferSize);
    }
};

const RawReceive kReport{RawOutcome::PeerUnreachable, 0, {}};
const RawReceive kDatagram{RawOutcome::Datagram, 12, kCamera};

TEST(ReceiveSkippingReports, AReportIsPassedOverAndTheDatagramAfterItDelivered) {
    for (uint32_t timeout : {0u, 200u}) {
        Script script;
        script.steps = {{kReport, 1000}, {kReport, 1000}, {kDatagram, 500}};
        const platform::Received r = script.run(timeout);
        EXPECT_EQ(r.status, ReceiveStatus::Ok) << timeout;
        EXPECT_EQ(r.length, 12u);
        EXPECT_FALSE(r.truncated);
        EXPECT_EQ(r.from.address, kCamera.address);
        EXPECT_EQ(r.from.port, kCamera.port);
        EXPECT_EQ(script.receives, 3);
    }
}

TEST(ReceiveSkippingReports, AReportNeverFailsTheWaitNorLengthensIt) {
    // A report 50 ms into a 200 ms receive: the rest of the wait is 150 ms, then a time-out.
    Script script;
    script.steps = {{kReport, 50000}};
    const platform::Received r = script.run(200);
    EXPECT_EQ(r.status, ReceiveStatus::Timeout);
    ASSERT_EQ(script.waits.size(), 1u);
    EXPECT_EQ(script.waits[0], 150000u);
    EXPECT_EQ(script.clock, 200000);

    // Reports that use the whole time end the receive at its deadline without another wait.
    Script late;
    late.steps = {{kReport, 120000}, {kReport, 90000}};
    EXPECT_EQ(late.run(200).status, ReceiveStatus::Timeout);
    EXPECT_EQ(late.receives, 2);
    EXPECT_EQ(late.waits.size(), 1u);
}

TEST(ReceiveSkippingReports, OtherOutcomesPassThrough) {
    struct Case {
        RawReceive raw;
        ReceiveStatus status;
        bool truncated;
    };
    const std::vector<Case> cases = {
        {{RawOutcome::Timeout, 0, {}}, ReceiveStatus::Timeout, false},
        {{RawOutcome::Failed, 0, {}}, ReceiveStatus::Failed, false},
        {{RawOutcome::Truncated, 64, kCamera}, ReceiveStatus::Ok, true},
    };
    for (const Case& c : cases) {
        Script script;
        script.steps = {{c.raw, 0}};
        const platform::Received r = script.run(200, 64);
        EXPECT_EQ(r.status, c.status) << static_cast<int>(c.raw.outcome);
        EXPECT_EQ(r.truncated, c.truncated);
        // A datagram that did not fit counts as longer than the buffer, so no caller reads past it.
        if (c.truncated) {
            EXPECT_GT(r.length, 64u);
        }
        EXPECT_EQ(script.receives, 1);
    }
    // An interrupted receive is simply made again.
    Script interrupted;
    interrupted.steps = {{{RawOutcome::Interrupted, 0, {}}, 0}, {kDatagram, 0}};
    EXPECT_EQ(interrupted.run(200).status, ReceiveStatus::Ok);
    EXPECT_TRUE(interrupted.waits.empty());
}

}  // namespace
