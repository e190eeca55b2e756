// "-m": which cameras it upgrades and in which order (the set is taken once, cameras that lost their identity
// first), each camera's upgrade in turn through scripted surroundings, and the summary.
#include "procedures/FleetUpgrade.h"

#include "ProcedureRun.h"
#include "ScriptedSurroundings.h"
#include "device/CameraRegisters.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

namespace fs = std::filesystem;
using testsupport::ScriptedSurroundings;
using Steps = std::vector<std::string>;

struct FleetUpgrade : ::testing::Test {
    testsupport::WorkingFolder folder;
    ScriptedSurroundings around;
    testsupport::Printed printed;
    const std::string& out = printed.out;
    const std::string& err = printed.err;

    void SetUp() override {
        fs::create_directories("fw");
        // Each camera gets a .bin image and the descriptor file, restarting on command.
        for (const char* name : {"VX1000_1_2.bin", "VX1000_1_2.xml"}) testsupport::writeSoundFile(fs::path("fw") / name);
        around.registers = {{kRegFeatureFlags, kFeatureRebootCapabilityReadable}, {kRegRebootCapability, kRebootsOnCommand}};
    }
    bool upgrade(const char* model) {
        return testsupport::capturing(printed, [&] { return upgradeModel(around, model, "fw"); });
    }
};

TEST_F(FleetUpgrade, EachCameraOfTheModelIsUpgradedOnceInTurnAndTheSummaryTellsOfEach) {
    around.add({"VX1000", "003053000001", 0x0A4D0114, "21001"});
    around.add({"VX2500", "003053000002", 0x0A4D0115, "21002"});
    around.add({"vx1000", "003053000003", 0x0A4D0116, "21003"});
    EXPECT_TRUE(upgrade("VX1000"));
    const std::string fw = std::string("fw") + platform::pathSeparator();
    // The whole upgrade of one camera before the next begins; the other model is never opened.
    EXPECT_EQ(around.only({"flash", "write descriptor"}),
              (Steps{"flash bin " + fw + "VX1000_1_2.bin to 10.77.1.20", "write descriptor file " + fw + "VX1000_1_2.xml as VX1000_1_2.xml",
                     "flash bin " + fw + "VX1000_1_2.bin to 10.77.1.22", "write descriptor file " + fw + "VX1000_1_2.xml as VX1000_1_2.xml"}));
    EXPECT_TRUE(around.only({"open 003053000002"}).empty());
    EXPECT_EQ(out.rfind("discovering VX1000\nVX1000 003053000001 10.77.1.20 \nfull upgrade\n", 0), 0u) << out;
    EXPECT_NE(out.find("vx1000 003053000003 10.77.1.22 \nfull upgrade\n"), std::string::npos) << out;
    EXPECT_EQ(err, "upgrade of 2 cameras of model \"VX1000\":\n  003053000001 \"21001\" upgraded\n"
                   "  003053000003 \"21003\" upgraded\n");
    EXPECT_TRUE(fs::exists("vx1000_21001.conf") && fs::exists("vx1000_21003.conf"));
}

TEST_F(FleetUpgrade, NoCameraOfTheModelIsAFailure) {
    around.add({"VX2500", "003053000002", 0x0A4D0115, "21002"});
    EXPECT_FALSE(upgrade("VX1000"));
    EXPECT_EQ(out, "discovering VX1000\n\n");
    EXPECT_EQ(err, "no camera of model \"VX1000\" on the network\n");
    EXPECT_EQ(around.log, Steps{"discover"});
}

}  // namespace
