// Rebooting emulated cameras and finding them again: by command, by power cycle, among cameras of one
// model, and by the placeholder MAC text; IP forcing on a subnet where other hosts answer echoes.
#include "LabCameras.h"
#include "device/CameraContainer.h"
#include "flash/Programmer.h"
#include "procedures/IpForcing.h"
#include "procedures/Reboot.h"
#include "procedures/NetworkSurroundings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

using labtest::camera;
using labtest::logLines;
using namespace std::chrono_literals;
using vexo::lab::Lab;
using vexo::lab::LabOptions;

const std::string kPrompt = "type camera index (0 to discover again, CTRL-C to abort)\n> ";

std::string workDir(const Lab& lab, const std::string& name) {
    std::string dir = lab.stateDir() + "/" + name;
    std::filesystem::create_directories(dir);
    return dir;
}

// The text after the selection prompt, up to the final prompt.
std::string afterPrompt(const std::string& out) {
    const size_t at = out.find(kPrompt);
    return at == std::string::npos ? out : out.substr(at + kPrompt.size());
}

// Runs fn with the lab's cameras discovered into the program's own container.
template <typename Fn>
void withContainer(const Lab& lab, Fn fn) {
    lab.inHostNamespace([&] {
        CameraContainer container;
        container.discover();
        NetworkSurroundings around(container, "VexowireWinsock.dll");
        fn(around, container);
    });
}

// The network's surroundings with the free-address search's random draws given; the last one repeats.
struct DrawnSurroundings : NetworkSurroundings {
    using NetworkSurroundings::NetworkSurroundings;
    uint32_t randomDraw() override { return draws.at(std::min(next++, draws.size() - 1)); }
    std::vector<uint32_t> draws;
    size_t next = 0;
};

Camera* named(CameraContainer& container, const char* mac) {
    for (int i = 0; i < container.cameras.size(); ++i)
        if (std::string(container.cameras.at(i)->getMACAddress()) == mac) return container.cameras.at(i);
    return nullptr;
}

TEST(RebootLab, ByCommandTheCameraGetsItsMovedAddressBack) {
    SKIP_WITHOUT_LAB();
    Lab lab(camera("cam", "00:30:53:00:00:01", "10.77.1.20", "VX-1000"));
    // The camera was given another address of the subnet; a restart takes it back to its own.
    withContainer(lab, [](Surroundings&, CameraContainer& container) {
        ASSERT_EQ(container.cameras.size(), 1);
        ASSERT_EQ(container.cameras.at(0)->forceIP(0x0A4D0132, 0xFFFFFF00, 0), 0);
    });
    ASSERT_EQ(lab.state("cam").at("ip"), "10.77.1.50");
    auto r = lab.run({vexo::lab::binary("vexolift"), "-d", "-s", "-r", "-c"}, "1\n\n", 60s, workDir(lab, "run"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(afterPrompt(r.out), "\nrebooting device - please wait\ndevice powered up successful\n\n"
                                  "connect successful\n\n\npress ENTER to continue\n");
    EXPECT_EQ(r.err, "") << "no status line where standard error is no terminal";
    EXPECT_EQ(logLines(lab, "cam", {"\"event\":\"reboot\""}).size(), 1u);
    EXPECT_EQ(lab.state("cam").at("ip"), "10.77.1.50");
    // The reboot command went to 0xA3E8 after the capability was read through 0xB088 (at 0xA388).
    EXPECT_EQ(logLines(lab, "cam", {"\"cmd\":\"READREG\"", "\"0xA388\""}).size(), 1u);
    EXPECT_EQ(logLines(lab, "cam", {"\"cmd\":\"WRITEREG\"", "\"0xA3E8\"", "\"0xAFFE\""}).size(), 1u);
}

TEST(RebootLab, WithoutSoftwareRebootTheUserPowerCyclesTheCamera) {
    SKIP_WITHOUT_LAB();
    Lab lab(camera("cam", "00:30:53:00:00:01", "10.77.1.20", "VX-1000", "feature_flags = 0"));
    auto program = lab.start({vexo::lab::binary("vexolift"), "-d", "-s", "-r"}, workDir(lab, "run"));
    program->sendInput("1\n");
    ASSERT_TRUE(program->waitForOutput("\ndisconnect device from power\n", 20s)) << program->output();
    // While the camera has power the program keeps asking every 3 s, and says nothing more.
    std::this_thread::sleep_for(3500ms);
    EXPECT_EQ(program->output().find("\nconnect device to power"), std::string::npos);
    EXPECT_GE(logLines(lab, "cam", {"\"cmd\":\"WRITEREG\"", "\"0x0A00\"", "\"0x0003\""}).size(), 3u);
    lab.powerOff("cam");
    ASSERT_TRUE(program->waitForOutput("\nconnect device to power\n", 20s)) << program->output();
    lab.powerOn("cam");
    ASSERT_TRUE(program->waitForOutput("device powered up successful\n", 30s)) << program->output();
    program->sendInput("\n");
    auto r = program->wait(20s);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(afterPrompt(r.out), "\ndisconnect device from power\nconnect device to power\n"
                                  "device powered up successful\n\n\npress ENTER to continue\n");
    EXPECT_EQ(logLines(lab, "cam", {"\"cmd\":\"WRITEREG\"", "\"0xA3E8\""}).size(), 0u) << "never sent the command";
    EXPECT_EQ(lab.state("cam").at("power"), "on");
}

TEST(RebootLab, OfTwoCamerasOfOneModelOnlyTheSelectedOneIsTaken) {
    SKIP_WITHOUT_LAB();
    Lab lab(camera("a", "00:30:53:00:00:0a", "10.77.1.20", "VX-1000") +
            camera("b", "00:30:53:00:00:0b", "10.77.1.21", "VX-1000"));
    withContainer(lab, [&](Surroundings& around, CameraContainer& container) {
        ASSERT_EQ(container.cameras.size(), 2);
        Camera* b = named(container, "00305300000b");
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->forceIP(0x0A4D0140, 0xFFFFFF00, 0), 0);  // b moves to .64
        Camera* found = rebootCamera(around, b);
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->getMACAddress(), "00305300000b");
        EXPECT_STREQ(found->getCurrentIPAddressText(), "10.77.1.64");
        EXPECT_EQ(container.cameras.size(), 2);
    });
    EXPECT_EQ(logLines(lab, "a", {"\"event\":\"reboot\""}).size(), 0u);
    EXPECT_EQ(logLines(lab, "b", {"\"event\":\"reboot\""}).size(), 1u);
    EXPECT_EQ(lab.state("a").at("ip"), "10.77.1.20");
    EXPECT_EQ(lab.state("b").at("ip"), "10.77.1.64");
}

TEST(RebootLab, ACameraThatLostItsIdentityIsFoundByThePlaceholderAndItsModelPrefix) {
    SKIP_WITHOUT_LAB();
    // Its srec image erases the device information and renames the model at the next restart.
    Lab lab(camera("cam", "00:30:53:00:00:01", "10.77.1.20", "VX-1000",
                   "flash.srec.erase_device_info = 1\nflash.srec.model = VX-1000-R2"));
    const std::string image = workDir(lab, "fw") + "/image.srec";
    std::ofstream(image) << "S0030000FC\n";
    withContainer(lab, [&](Surroundings& around, CameraContainer& container) {
        ASSERT_EQ(container.cameras.size(), 1);
        Camera* before = container.cameras.at(0);
        ASSERT_EQ(programSrec(before->getCurrentIPAddress(), image), 0);
        Camera* found = rebootAndFind(around, before, "102030400000");
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->getModelName(), "VX-1000-R2");
        EXPECT_STREQ(found->getMACAddress(), "102030400000");
        EXPECT_STREQ(found->getCurrentIPAddressText(), "10.77.1.20");
    });
}

TEST(IpForcingLab, ACameraOutsideTheSubnetGetsTheAddressNobodyAnswersAt) {
    SKIP_WITHOUT_LAB();
    // A subnet of five usable host addresses: the host at .1 and two cameras at .2 and .3 answer
    // echoes, .4 is free; the camera outside the subnet must end up there.
    LabOptions options;
    options.hostIp0 = "10.77.1.1/29";
    Lab lab("[camera]\nname = far\nmac = 00:30:53:00:00:0f\nip = 192.168.50.7\nmask = 255.255.255.0\n"
            "model = VX-F\nfault.broadcast_ack = 1\n\n" +
                std::string("[camera]\nname = two\nmac = 00:30:53:00:00:02\nip = 10.77.1.2\nmask = 255.255.255.248\n\n"
                            "[camera]\nname = three\nmac = 00:30:53:00:00:03\nip = 10.77.1.3\nmask = 255.255.255.248\n"),
            options);
    withContainer(lab, [&](Surroundings&, CameraContainer& container) {
        ASSERT_EQ(container.cameras.size(), 3);
        Camera* far = named(container, "00305300000f");
        ASSERT_NE(far, nullptr);
        EXPECT_FALSE(isInAdapterSubnet(far));
        // Draws that land on .1, .2, .3 (all answering) and then .4.
        DrawnSurroundings drawn(container, "VexowireWinsock.dll");
        drawn.draws = {0, 1, 2, 3};
        EXPECT_TRUE(forceFreeAddress(drawn, far));
        EXPECT_EQ(drawn.next, 4u);
        EXPECT_STREQ(far->getCurrentIPAddressText(), "10.77.1.4");
        EXPECT_TRUE(isInAdapterSubnet(far));
    });
    EXPECT_EQ(lab.state("far").at("ip"), "10.77.1.4");
    EXPECT_EQ(logLines(lab, "far", {"\"cmd\":\"FORCEIP\""}).size(), 1u);
}

}  // namespace
