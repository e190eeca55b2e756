// IP forcing without a network: the subnet test, the candidates drawn, and the search's course.
#include "procedures/IpForcing.h"

#include "CameraAck.h"
#include "ScriptedSurroundings.h"
#include "device/Ping.h"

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

// The search through scripted surroundings, for a camera at 192.168.50.7 found on the adapter 10.77.1.1/24.
struct Search {
    testsupport::ScriptedSurroundings around;
    Camera* camera = around.add({"VX-F", "00305300000f", ip(192, 168, 50, 7)});

    bool run() { return forceFreeAddress(around, camera); }
    std::vector<std::string> echoes() const { return around.only({"echo"}); }
};

TEST(IpForcing, TakesTheFirstSilentCandidateAndConfirmsItThere) {
    Search search;
    search.around.draws = {40, 41, 42};
    search.around.echoAnswers = "YNY";  // .41 in use, .42 silent, then the camera answers there
    EXPECT_TRUE(search.run());
    // Probes wait 2 s each, the confirming echo 1 s, 400 ms after the force.
    EXPECT_EQ(search.around.log, (std::vector<std::string>{"echo 10.77.1.41 2000 answered", "echo 10.77.1.42 2000 silent",
                                                           "force 00305300000f 10.77.1.42", "sleep 400",
                                                           "echo 10.77.1.42 1000 answered"}));
    EXPECT_STREQ(search.camera->getCurrentIPAddressText(), "10.77.1.42");
    EXPECT_TRUE(isInAdapterSubnet(search.camera));
    // The history: the camera at its old address, the address it was given, the whole search's seconds (the
    // silent echo waited its 2 s, then 400 ms after the force).
    EXPECT_EQ(search.around.history({4, 6, 7, 8, 11, 12}),
              std::vector<std::string>{"00305300000f|192.168.50.7|force address||to 10.77.1.42 done|2.4"});
}

TEST(IpForcing, TheNewAddressIsConfirmedByTheFirstOfThreeEchoesThatIsAnswered) {
    struct Case {
        const char* confirming;  // answers to the echoes after the force
        bool result;
        size_t echoes;           // confirming echoes sent
    };
    const Case cases[] = {
        {"Y", true, 1},
        {"NY", true, 2},  // the first lost to a neighbour entry that failed a moment ago
        {"NNY", true, 3},
        {"NNN", false, 3},  // the camera is not there: no fourth echo
    };
    for (const Case& c : cases) {
        Search search;
        search.around.draws = {9};
        search.around.echoAnswers = std::string("N") + c.confirming;
        EXPECT_EQ(search.run(), c.result) << c.confirming;
        const std::vector<std::string> echoes = search.echoes();
        ASSERT_EQ(echoes.size(), 1 + c.echoes) << c.confirming;
        for (size_t i = 1; i < echoes.size(); ++i) EXPECT_EQ(echoes[i].rfind("echo 10.77.1.10 1000", 0), 0u) << echoes[i];
        EXPECT_EQ(search.around.only({"force", "sleep"}),
                  (std::vector<std::string>{"force 00305300000f 10.77.1.10", "sleep 400"}))
            << "one force only";
    }
}

TEST(IpForcing, GivesUpAfterThirtyTwoAddressesInUseWithoutForcing) {
    Search search;
    search.around.draws = {7};
    search.around.echoAnswers = "Y";
    EXPECT_FALSE(search.run());
    EXPECT_EQ(search.echoes().size(), 32u);
    EXPECT_TRUE(search.around.only({"force"}).empty());
    EXPECT_TRUE(search.around.actions().empty()) << "nothing was written to the camera";
    EXPECT_STREQ(search.camera->getCurrentIPAddressText(), "192.168.50.7");
}

TEST(IpForcing, AForceThatIsNotAcknowledgedEndsTheSearch) {
    Search search;
    search.around.draws = {9, 10};
    search.around.forceResults = {-1};
    EXPECT_FALSE(search.run());
    EXPECT_EQ(search.around.log, (std::vector<std::string>{"echo 10.77.1.10 2000 silent", "force 00305300000f 10.77.1.10 refused"}))
        << "no second candidate, no confirming echo";
    EXPECT_EQ(search.around.actions(), std::vector<std::string>{"force address||to 10.77.1.10 refused"});
    EXPECT_STREQ(search.camera->getCurrentIPAddressText(), "192.168.50.7");
}

TEST(IpForcing, ACameraSilentAtItsNewAddressFailsTheSearchAndKeepsTheForcedAddress) {
    Search search;
    search.around.draws = {9};
    EXPECT_FALSE(search.run());
    EXPECT_EQ(search.echoes().size(), 4u);
    EXPECT_EQ(search.around.only({"force"}).size(), 1u);
    EXPECT_STREQ(search.camera->getCurrentIPAddressText(), "10.77.1.10");
    EXPECT_EQ(search.around.actions(), std::vector<std::string>{"force address||to 10.77.1.10 not answering"});
}

TEST(IpForcing, WithoutAnEchoFacilityNothingIsSentAndTheProbesCodeLeaves) {
    Search search;
    search.around.echoUnavailable = true;
    EXPECT_THROW(
        try { search.run(); } catch (int code) {
            EXPECT_EQ(code, Ping::kUnavailable);
            throw;
        },
        int);
    EXPECT_EQ(search.around.log, std::vector<std::string>{"echo unavailable"});
}

TEST(IpForcing, TheProgramsRandomSourceCoversThirtyOneBits) {
    uint32_t highest = 0;
    for (int i = 0; i < 2000; ++i) highest = std::max(highest, randomCandidateDraw());
    EXPECT_LE(highest, 0x7FFFFFFFu);
    EXPECT_GT(highest, 0x40000000u);
}

}  // namespace
