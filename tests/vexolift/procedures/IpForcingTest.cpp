// IP forcing without a network: the subnet test, the candidates drawn, and the search's course.
#include "procedures/IpForcing.h"

#include "CameraAck.h"
#include "device/CameraContainer.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

constexpr uint32_t ip(int a, int b, int c, int d) {
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(c) << 8 |
           static_cast<uint32_t>(d);
}

TEST(IpForcing, SubnetTestComparesTheNetworkParts) {
    struct Case {
        uint32_t camera, adapter, mask;
        bool inside;
    };
    const Case cases[] = {
        {ip(192, 168, 1, 77), ip(192, 168, 1, 10), ip(255, 255, 255, 0), true},
        {ip(192, 168, 2, 77), ip(192, 168, 1, 10), ip(255, 255, 255, 0), false},
        {ip(10, 0, 200, 1), ip(10, 0, 0, 1), ip(255, 255, 0, 0), true},
        {ip(169, 254, 3, 4), ip(10, 77, 1, 1), ip(255, 255, 255, 0), false},
        {ip(10, 77, 1, 6), ip(10, 77, 1, 5), ip(255, 255, 255, 252), true},
        {ip(10, 77, 1, 9), ip(10, 77, 1, 5), ip(255, 255, 255, 252), false},
    };
    for (const Case& c : cases) {
        Camera camera(testsupport::discoveryAck("VX-1", "000c29abcdef", c.camera), c.adapter, c.mask);
        EXPECT_EQ(isInAdapterSubnet(&camera), c.inside) << camera.getCurrentIPAddressText();
    }
}

TEST(IpForcing, CandidatesStayBetweenNetworkPlusOneAndTheLastTwoAddresses) {
    // A /24 adapter at 192.168.1.10: hosts 1 to 253, never 254 or 255.
    std::set<uint32_t> seen;
    for (uint32_t r : {0u, 1u, 252u, 253u, 254u, 0x7FFFFFFFu, 123456789u})
        seen.insert(candidateAddress(ip(192, 168, 1, 10), ip(255, 255, 255, 0), r));
    EXPECT_EQ(*seen.begin(), ip(192, 168, 1, 1));
    EXPECT_EQ(*seen.rbegin(), ip(192, 168, 1, 253));
    EXPECT_EQ(candidateAddress(ip(192, 168, 1, 10), ip(255, 255, 255, 0), 252), ip(192, 168, 1, 253));
    EXPECT_EQ(candidateAddress(ip(192, 168, 1, 10), ip(255, 255, 255, 0), 253), ip(192, 168, 1, 1));
    // A /30 has a span of 1: only the network address + 1.
    for (uint32_t r : {0u, 1u, 2u, 0x7FFFFFFFu})
        EXPECT_EQ(candidateAddress(ip(10, 77, 1, 5), ip(255, 255, 255, 252), r), ip(10, 77, 1, 5));
    // A /16 reaches into the other bytes.
    EXPECT_EQ(candidateAddress(ip(172, 16, 9, 9), ip(255, 255, 0, 0), 65532), ip(172, 16, 255, 253));
    // The tiny subnets /31 and /32 never divide by zero.
    EXPECT_EQ(candidateAddress(ip(10, 0, 0, 4), ip(255, 255, 255, 254), 77), ip(10, 0, 0, 5));
    EXPECT_LE(candidateAddress(ip(10, 0, 0, 4), ip(255, 255, 255, 255), 77), ip(10, 0, 0, 6));
}

// The search's course, recorded.
struct Search {
    std::vector<uint32_t> draws;        // values the random source gives, in turn
    std::vector<bool> answers;          // whether each echo is answered, in turn
    int forceResult = 0;
    std::vector<uint32_t> echoed;
    std::vector<uint32_t> timeouts;
    std::vector<uint32_t> forced;
    std::vector<uint32_t> slept;
    size_t drawn = 0;

    bool run(uint32_t adapter, uint32_t mask) {
        FreeAddressSearch steps;
        steps.random = [this] { return draws.at(drawn++ % draws.size()); };
        steps.echo = [this](uint32_t address, uint32_t timeout) {
            timeouts.push_back(timeout);
            echoed.push_back(address);
            return echoed.size() <= answers.size() && answers[echoed.size() - 1];
        };
        steps.force = [this](uint32_t address, uint32_t forcedMask, uint32_t gateway) {
            EXPECT_EQ(gateway, 0u);
            forced.push_back(address);
            forced.push_back(forcedMask);
            return forceResult;
        };
        steps.sleep = [this](uint32_t ms) { slept.push_back(ms); };
        return searchFreeAddress(adapter, mask, steps);
    }
};

TEST(IpForcing, TakesTheFirstSilentCandidateAndConfirmsItThere) {
    Search search;
    search.draws = {40, 41, 42};
    search.answers = {true, false, true};  // .41 in use, .42 silent, then the camera answers there
    EXPECT_TRUE(search.run(ip(10, 77, 1, 1), ip(255, 255, 255, 0)));
    EXPECT_EQ(search.echoed, (std::vector<uint32_t>{ip(10, 77, 1, 41), ip(10, 77, 1, 42), ip(10, 77, 1, 42)}));
    EXPECT_EQ(search.forced, (std::vector<uint32_t>{ip(10, 77, 1, 42), ip(255, 255, 255, 0)}));
    EXPECT_EQ(search.slept, std::vector<uint32_t>{400});
    // Probes wait 2 s each, the confirming echo 1 s.
    EXPECT_EQ(search.timeouts, (std::vector<uint32_t>{2000, 2000, 1000}));
}

TEST(IpForcing, TheNewAddressIsConfirmedByTheFirstOfThreeEchoesThatIsAnswered) {
    struct Case {
        std::vector<bool> confirming;  // answers to the echoes after the force
        bool result;
        size_t echoes;                 // confirming echoes sent
    };
    const Case cases[] = {
        {{true}, true, 1},
        {{false, true}, true, 2},             // the first lost to a neighbour entry that failed a moment ago
        {{false, false, true}, true, 3},
        {{false, false, false}, false, 3},    // the camera is not there: no fourth echo
    };
    for (const Case& c : cases) {
        Search search;
        search.draws = {9};
        search.answers = {false};
        search.answers.insert(search.answers.end(), c.confirming.begin(), c.confirming.end());
        EXPECT_EQ(search.run(ip(10, 77, 1, 1), ip(255, 255, 255, 0)), c.result);
        EXPECT_EQ(search.echoed.size(), 1 + c.echoes);
        EXPECT_EQ(search.forced.size(), 2u) << "one force only";
        EXPECT_EQ(search.slept, std::vector<uint32_t>{400});
        for (size_t i = 1; i < search.timeouts.size(); ++i) EXPECT_EQ(search.timeouts[i], 1000u);
    }
}

TEST(IpForcing, GivesUpAfterThirtyTwoAddressesInUseWithoutForcing) {
    Search search;
    search.draws = {7};
    search.answers = std::vector<bool>(32, true);
    EXPECT_FALSE(search.run(ip(10, 77, 1, 1), ip(255, 255, 255, 0)));
    EXPECT_EQ(search.echoed.size(), 32u);
    EXPECT_TRUE(search.forced.empty());
}

TEST(IpForcing, AForceThatIsNotAcknowledgedEndsTheSearch) {
    Search search;
    search.draws = {9, 10};
    search.answers = {false};
    search.forceResult = -1;
    EXPECT_FALSE(search.run(ip(10, 77, 1, 1), ip(255, 255, 255, 0)));
    EXPECT_EQ(search.echoed.size(), 1u) << "no second candidate, no confirming echo";
    EXPECT_EQ(search.forced.size(), 2u);
}

TEST(IpForcing, ACameraSilentAtItsNewAddressFailsTheSearch) {
    Search search;
    search.draws = {9};
    search.answers = {false, false, false, false};
    EXPECT_FALSE(search.run(ip(10, 77, 1, 1), ip(255, 255, 255, 0)));
    EXPECT_EQ(search.echoed, std::vector<uint32_t>(4, ip(10, 77, 1, 10)));
    EXPECT_EQ(search.forced.size(), 2u);
}

TEST(IpForcing, TheProgramsRandomSourceCoversThirtyOneBits) {
    uint32_t highest = 0;
    for (int i = 0; i < 2000; ++i) highest = std::max(highest, randomCandidateDraw());
    EXPECT_LE(highest, 0x7FFFFFFFu);
    EXPECT_GT(highest, 0x40000000u);
}

}  // namespace
