// Which cameras "-m" upgrades, and in which order: the set is taken once, cameras that lost their identity first.
#include "procedures/FleetUpgrade.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(FleetOrder, CamerasOfTheModelInListOrderThoseThatLostTheirIdentityFirst) {
    const std::vector<FleetMember> seen = {
        {"VX-1000", "003053000001", "21001", false},
        {"VX-2000", "003053000002", "21002", false},
        {"vx-1000", "003053000003", "21003", false},     // the model in another case
        {"VX-1000", "102030400000", "", true},            // lost its identity
        {"VX-1000-R2", "102030400000", "", true},         // ... and a new image lengthened its model name
        {"VX-1000-R2", "003053000004", "21004", false},   // a longer model name with its identity: another model
        {"VX-10", "102030400000", "", true},              // shorter: not of the model
    };
    struct Case {
        const char* model;
        std::vector<size_t> order;
    };
    const Case cases[] = {
        {"VX-1000", {3, 4, 0, 2}},
        {"vx-1000", {3, 4, 0, 2}},
        {"VX-2000", {1}},
        {"", {3, 4, 6, 0, 1, 2, 5}},
        {"VX-3000", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(fleetOrder(seen, c.model), c.order) << c.model;
}

}  // namespace
