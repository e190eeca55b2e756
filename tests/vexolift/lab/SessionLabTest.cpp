// The camera session against emulated cameras: open and close, heartbeat, refusals, memory and
// the descriptor file.
#include "platform/ByteOrder.h"
#include "device/CameraContainer.h"
#include "device/CameraRegisters.h"
#include "device/GvcpPackets.h"
#include "LabCameras.h"
#include "device/Vexowire.h"
#include "platform/Socket.h"
#include "platform/Time.h"
#include "procedures/NetworkSurroundings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using labtest::camera;
using labtest::logLines;
using vexo::lab::Lab;

std::unique_ptr<Vexowire> binding() { return std::make_unique<Vexowire>("VexowireWinsock.dll"); }

// Runs fn with the one camera of the lab, discovered in the host namespace.
template <typename Fn>
void withCamera(const Lab& lab, Fn fn) {
    lab.inHostNamespace([&] {
        CameraContainer container;
        container.discover();
        ASSERT_EQ(container.cameras.size(), 1);
        fn(*container.cameras.at(0));
    });
}

TEST(SessionLab, IdleSessionKeepsItsPrivilegeAndGivesItBack) {
    SKIP_WITHOUT_LAB();
    Lab lab(camera("cam", "00:30:53:00:00:01", "10.77.1.20", "VX-1"));
    withCamera(lab, [&](Camera& cam) {
        ASSERT_EQ(cam.open(binding(), 3), 0);
        EXPECT_TRUE(cam.isConnected());
        platform::sleepMilliseconds(3500);
        EXPECT_EQ(cam.close(), 0);
        EXPECT_FALSE(cam.isConnected());
    });
    // The camera saw: MAC check, privilege, heartbeat timeout, about one CCP read a second, CCP 0.
    std::vector<std::string> log = lab.commandLog("cam");
    std::vector<std::string> session;
    for (const std::string& line : log)
        if (line.find("\"cmd\":\"READREG\"") != std::string::npos || line.find("\"cmd\":\"WRITEREG\"") != std::string::npos)
            session.push_back(line);
    ASSERT_GE(session.size(), 5u);
    EXPECT_NE(session[0].find("\"addresses\":[\"0x0008\",\"0x000C\"]"), std::string::npos);
    EXPECT_NE(session[1].find("\"values\":[\"0x0003\"]"), std::string::npos);
    EXPECT_NE(session[2].find("\"addresses\":[\"0x0938\"],\"values\":[\"0x1F40\"]"), std::string::npos);
    EXPECT_NE(session.back().find("\"addresses\":[\"0x0A00\"],\"values\":[\"0x0000\"]"), std::string::npos);
    size_t heartbeats = logLines(lab, "cam", {"\"cmd\":\"READREG\"", "\"addresses\":[\"0x0A00\"]"}).size();
    EXPECT_GE(heartbeats, 2u);
    EXPECT_LE(heartbeats, 4u);
}

TEST(SessionLab, NoHeartbeatWhileRegistersAreBusy) {
    SKIP_WITHOUT_LAB();
    Lab lab(camera("cam", "00:30:53:00:00:01", "10.77.1.20", "VX-1"));
    withCamera(lab, [&](Camera& cam) {
        ASSERT_EQ(cam.open(binding(), 3), 0);
        for (int i = 0; i < 12; ++i) {
            uint32_t value = 0;
            EXPECT_EQ(cam.readreg(0x0938, value), 0);
            EXPECT_EQ(value, 8000u);
            platform::sleepMilliseconds(200);
        }
        cam.close();
    });
    EXPECT_EQ(logLines(lab, "cam", {"\"cmd\":\"READREG\"", "\"addresses\":[\"0x0A00\"]"}).size(), 0u);
}

TEST(SessionLab, HeartbeatGivesUpWhenTheCameraDropsThePrivilege) {
    SKIP_WITHOUT_LAB();
    Lab lab(camera("cam", "00:30:53:00:00:01", "10.77.1.20", "VX-1"));
    size_t mark = 0;
    withCamera(lab, [&](Camera& cam) {
        ASSERT_EQ(cam.open(binding(), 3), 0);
        mark = lab.commandLog("all").size();
        lab.writeRegister("cam", 0x0A00, 0);  // the camera forgets us
        platform::sleepMilliseconds(4600);
        cam.close();
    });
    // Three reads that do not return 3, then nothing: close does not write CCP 0 any more.
    EXPECT_EQ(logLines(lab, "cam", {"\"addresses\":[\"0x0A00\"]"}, mark).size(), 3u);
    EXPECT_EQ(logLines(lab, "cam", {"\"cmd\":\"WRITEREG\""}, mark).size(), 0u);
}

TEST(SessionLab, RefusedOpensLeaveTheCameraClosed) {
    SKIP_WITHOUT_LAB();
    Lab lab(camera("cam", "00:30:53:00:00:01", "10.77.1.20", "VX-1", "heartbeat_default_ms = 60000") +
            camera("other", "00:30:53:00:00:02", "10.77.1.21", "VX-2"));
    lab.inHostNamespace([&] {
        CameraContainer container;
        container.discover();
        ASSERT_EQ(container.cameras.size(), 2);
        Camera* cam = container.cameras.at(0);
        Camera* other = container.cameras.at(1);
        if (std::string(cam->getModelName()) != "VX-1") std::swap(cam, other);

        // Another device answers at the address: an object whose MAC is not the device's.
        std::vector<uint8_t> ack(256, 0);
        ack[3] = 0x03;
        byteorder::storeBE32(ack, 20, 0x12345678);
        byteorder::storeBE32(ack, 44, other->getCurrentIPAddress());
        Camera impostor(ack, cam->getAdapterIP(), cam->getAdapterMask());
        EXPECT_EQ(impostor.open(binding(), 3), CameraResult::OtherDevice);
        EXPECT_FALSE(impostor.isConnected());

        // Another host holds control: the camera's access-denied status comes back.
        labtest::takePrivilegeFromAnotherHost(lab, cam->getCurrentIPAddress());
        EXPECT_EQ(cam->open(binding(), 3), 0x8006);
        EXPECT_FALSE(cam->isConnected());

        // Once the other host lets go, the same object opens afresh.
        lab.writeRegister("cam", 0x0A00, 0);
        ASSERT_EQ(cam->open(binding(), 3), 0);
        // A second open of a connected camera is refused and leaves the first session working.
        EXPECT_EQ(cam->open(binding(), 3), CameraResult::AlreadyConnected);
        uint32_t value = 0;
        EXPECT_EQ(cam->readreg(0x0A00, value), 0);
        EXPECT_EQ(value, 3u);
        cam->close();

        // A camera that no longer answers: the MAC check fails after its tries.
        lab.powerOff("other");
        EXPECT_EQ(other->open(binding(), 3), CameraResult::NoAnswer);
        EXPECT_FALSE(other->isConnected());
    });
}

TEST(SessionLab, HostileAcknowledgesFailTheOpen) {
    SKIP_WITHOUT_LAB();
    Lab lab(camera("cam", "00:30:53:00:00:01", "10.77.1.20", "VX-1", "fault.wrong_ack_id_first = 1"));
    withCamera(lab, [&](Camera& cam) {
        // Stray copies with other ids are skipped.
        ASSERT_EQ(cam.open(binding(), 3), 0);
        cam.close();
        // Acknowledges with a wrong answer code or length are no answers.
        for (const char* fault : {"malformed=code", "malformed=length", "malformed=short"}) {
            lab.setFaults("cam", fault);
            EXPECT_EQ(cam.open(binding(), 3), CameraResult::NoAnswer) << fault;
            EXPECT_FALSE(cam.isConnected()) << fault;
        }
        lab.clearFaults("cam");
        EXPECT_EQ(cam.open(binding(), 3), 0);
        cam.close();
    });
}

TEST(SessionLab, IdentityAndRegisterTranslation) {
    SKIP_WITHOUT_LAB();
    Lab lab(camera("cam", "00:30:53:00:00:01", "10.77.1.20", "VX-1", "firmware_name = VX1200MC\nfeature_flags = 0x80000001"));
    withCamera(lab, [&](Camera& cam) {
        ASSERT_EQ(cam.open(binding(), 3), 0);
        EXPECT_STREQ(cam.getFirmwareName(), "VX1200MC");
        uint32_t flags = 0;
        EXPECT_EQ(cam.readreg(0xB088, flags), 0);
        EXPECT_EQ(flags, 0x80000001u);
        // A firmware name that cannot be read is the model name.
        lab.setFaults("cam", "error=0xA5C0:0x8003");
        EXPECT_STREQ(cam.getFirmwareName(), "VX-1");
        lab.clearFaults("cam");
        cam.close();
    });
    EXPECT_EQ(logLines(lab, "cam", {"\"cmd\":\"READREG\"", "\"addresses\":[\"0xA388\"]"}).size(), 1u);
}

TEST(SessionLab, DescriptorFileWrittenAndReadBack) {
    SKIP_WITHOUT_LAB();
    Lab lab(camera("cam", "00:30:53:00:00:01", "10.77.1.20", "VX-1"));
    std::string path = lab.stateDir() + "/desc.xml";
    std::string content(1000, 'x');
    for (size_t i = 0; i < content.size(); i += 50) content[i] = '<';
    std::ofstream(path, std::ios::binary) << content;
    withCamera(lab, [&](Camera& cam) {
        ASSERT_EQ(cam.open(binding(), 3), 0);
        EXPECT_EQ(cam.writeDescriptorFile(path.c_str(), "desc.xml"), 0);
        EXPECT_EQ(cam.readDescriptorFile(), 0);
        EXPECT_STREQ(cam.getDescriptorFileName(), "desc.xml");
        EXPECT_EQ(cam.getDescriptorAddress(), 0x10000u);
        ASSERT_EQ(cam.getDescriptorLength(), 1000);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(cam.getDescriptorContent()), 1000), content);

        // A length no camera could hold is refused before anything of that size is taken.
        const char* huge = "Local:big.xml;10000;7FFFFFFF";
        ASSERT_EQ(cam.writemem(0x0200, reinterpret_cast<const uint8_t*>(huge), 29), 0);
        EXPECT_EQ(cam.readDescriptorFile(), CameraResult::DescriptorLengthInvalid);
        EXPECT_STREQ(cam.getDescriptorFileName(), "");
        cam.close();
    });
    // Two whole blocks, the second padded with line feeds, and the location with the true size.
    std::vector<uint8_t> stored = lab.readMemory("cam", 0x10000, 1024);
    EXPECT_EQ(std::string(stored.begin(), stored.begin() + 1000), content);
    EXPECT_EQ(std::string(stored.begin() + 1000, stored.end()), std::string(24, '\n'));
    EXPECT_EQ(logLines(lab, "cam", {"\"cmd\":\"WRITEMEM\""}).size(), 4u);  // location, 2 blocks, the test's text
    EXPECT_EQ(logLines(lab, "cam", {"\"cmd\":\"WRITEREG\"", "\"addresses\":[\"0xA408\"]"}).size(), 2u);
}

TEST(SessionLab, TheSurroundingsEndTheirSessionsBeforeADiscoveryThatMayDestroyTheCamera) {
    SKIP_WITHOUT_LAB();
    Lab lab(camera("cam", "00:30:53:00:00:01", "10.77.1.20", "VX-1"));
    lab.inHostNamespace([&] {
        CameraContainer container;
        NetworkSurroundings around(container, "VexowireWinsock.dll");
        around.discover();
        ASSERT_EQ(around.cameras().size(), 1);
        Camera* cam = around.cameras().at(0);
        OpenedSession session = around.open(cam);
        ASSERT_TRUE(session);
        uint32_t privilege = 0;
        EXPECT_EQ(session->readRegister(kRegControlPrivilege, privilege), 0);
        EXPECT_EQ(privilege, 3u);
        around.discover();
        EXPECT_FALSE(cam->isConnected()) << "the session was closed before the pass";
        EXPECT_EQ(session->readRegister(kRegControlPrivilege, privilege), CameraResult::SessionEnded);
        session.close();
    });
    // The privilege was given back once, by the session's end before the pass.
    EXPECT_EQ(logLines(lab, "cam", {"\"cmd\":\"WRITEREG\"", "\"addresses\":[\"0x0A00\"],\"values\":[\"0x0000\"]"}).size(), 1u);
}

}  // namespace
