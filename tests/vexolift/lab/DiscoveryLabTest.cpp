// Discovery passes of the program's camera list against emulated cameras on a lab network.
#include "device/CameraContainer.h"
#include "device/GvcpPackets.h"
#include "LabCameras.h"
#include "device/Vexowire.h"
#include "platform/Socket.h"
#include "platform/Time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using labtest::camera;
using vexo::lab::Lab;
using vexo::lab::LabOptions;

std::vector<std::string> macsOf(CameraContainer& container) {
    std::vector<std::string> macs;
    for (int i = 0; i < container.cameras.size(); ++i) macs.push_back(container.cameras.at(i)->getMACAddress());
    return macs;
}

std::vector<Camera*> objectsOf(CameraContainer& container) {
    std::vector<Camera*> objects;
    for (int i = 0; i < container.cameras.size(); ++i) objects.push_back(container.cameras.at(i));
    return objects;
}

const char* kThreeCameras =
    "[camera]\nname = a\nmac = 00:30:53:00:00:0a\nip = 10.77.1.20\nmask = 255.255.255.0\nmodel = VX-A\nserial = SA\n\n"
    "[camera]\nname = b\nmac = 00:30:53:00:00:0b\nip = 10.77.2.30\nmask = 255.255.255.0\nmodel = VX-B\nserial = SB\n"
    "segment = 1\n\n"
    "[camera]\nname = c\nmac = 00:30:53:00:00:0c\nip = 10.77.1.21\nmask = 255.255.255.0\nmodel = VX-C\nserial = SC\n";

TEST(DiscoveryLab, PassesMergeByMarkAndSweep) {
    SKIP_WITHOUT_LAB();
    LabOptions options;
    options.adapters = 2;
    Lab lab(kThreeCameras, options);
    lab.inHostNamespace([&] {
        CameraContainer container;
        EXPECT_EQ(container.discover(), 3);
        ASSERT_EQ(container.cameras.size(), 3);
        // Each camera belongs to the adapter it answered on.
        for (Camera* c : objectsOf(container)) {
            uint32_t expected = std::string(c->getModelName()) == "VX-B" ? 0x0A4D0201 : 0x0A4D0101;
            EXPECT_EQ(c->getAdapterIP(), expected) << c->getModelName();
            EXPECT_EQ(c->getAdapterMask(), 0xFFFFFF00u);
        }
        // The camera of the second adapter comes after those of the first.
        EXPECT_EQ(macsOf(container).back(), "00305300000b");

        // An unchanged network: nothing added or removed, the same objects in the same order.
        std::vector<Camera*> before = objectsOf(container);
        EXPECT_EQ(container.discover(), 0);
        EXPECT_EQ(objectsOf(container), before);

        // A camera that goes away is removed; the others keep their objects.
        lab.powerOff("b");
        EXPECT_EQ(container.discover(), 1);
        EXPECT_EQ(macsOf(container), (std::vector<std::string>{before[0]->getMACAddress(), before[1]->getMACAddress()}));

        // A camera whose address another host changed gets a new object at the end: one added,
        // one removed.
        Camera* old = nullptr;
        for (Camera* c : objectsOf(container))
            if (std::string(c->getModelName()) == "VX-A") old = c;
        ASSERT_NE(old, nullptr);
        platform::UdpSocket other = platform::UdpSocket::open();
        ASSERT_TRUE(other.setBroadcast(true) && other.bindToAdapter(0x0A4D0101, 0));
        auto force = gvcp::buildForceIpCommand(0x0030, 0x5300000A, 0x0A4D0163, 0xFFFFFF00, 0);
        other.sendTo(force, {gvcp::kBroadcast, gvcp::kPort});
        platform::sleepMilliseconds(300);
        EXPECT_EQ(container.discover(), 2);
        ASSERT_EQ(container.cameras.size(), 2);
        EXPECT_STREQ(container.cameras.at(1)->getCurrentIPAddressText(), "10.77.1.99");
        EXPECT_STREQ(container.cameras.at(1)->getModelName(), "VX-A");
    });
}

TEST(DiscoveryLab, CameraHeardOnTwoAdaptersIsListedOnce) {
    SKIP_WITHOUT_LAB();
    LabOptions options;
    options.adapters = 2;
    options.sameSegment = true;  // both host adapters on the camera's network
    Lab lab(camera("a", "00:30:53:00:00:0a", "10.77.1.20", "VX-A"), options);
    lab.inHostNamespace([&] {
        CameraContainer container;
        EXPECT_EQ(container.discover(), 1);
        ASSERT_EQ(container.cameras.size(), 1);
        // It stays bound to the adapter whose acknowledge came first.
        EXPECT_EQ(container.cameras.at(0)->getAdapterIP(), 0x0A4D0101u);
    });
    EXPECT_EQ(labtest::logLines(lab, "a", {"\"DISCOVERY\""}).size(), 2u) << "one DISCOVERY per adapter";
}

TEST(DiscoveryLab, AdaptersWithoutAddressAreSkipped) {
    SKIP_WITHOUT_LAB();
    LabOptions options;
    options.bareAdapter = true;  // an adapter that is up without any IPv4 address
    Lab lab(camera("a", "00:30:53:00:00:0a", "10.77.1.20", "VX-A"), options);
    lab.inHostNamespace([&] {
        CameraContainer container;
        EXPECT_EQ(container.discover(), 1);
    });
}

TEST(DiscoveryLab, CameraOutsideTheSubnetAnsweringByBroadcast) {
    SKIP_WITHOUT_LAB();
    // The camera sits on our wire with an address of another network and answers to
    // 255.255.255.255, as cameras without a route to us do.
    Lab lab(camera("far", "00:30:53:00:00:0f", "192.168.50.7", "VX-F", "fault.broadcast_ack = 1"));
    lab.inHostNamespace([&] {
        CameraContainer container;
        ASSERT_EQ(container.discover(), 1);
        Camera* far = container.cameras.at(0);
        EXPECT_STREQ(far->getCurrentIPAddressText(), "192.168.50.7");
        // FORCEIP and its broadcast answer bring it into our subnet; the same object reaches it.
        ASSERT_EQ(far->forceIP(0x0A4D0142, 0xFFFFFF00, 0), 0);
        EXPECT_EQ(container.discover(), 0);
        ASSERT_EQ(container.cameras.size(), 1);
        EXPECT_EQ(container.cameras.at(0), far);
        EXPECT_STREQ(far->getCurrentIPAddressText(), "10.77.1.66");
        EXPECT_EQ(far->open(std::make_unique<Vexowire>("VexowireWinsock.dll"), 3), 0);
        far->close();
    });
    EXPECT_EQ(lab.state("far").at("ip"), "10.77.1.66");
}

TEST(DiscoveryLab, HostileAnswersAddNothing) {
    SKIP_WITHOUT_LAB();
    // One camera answers with a wrong acknowledge code, one with a wrong length field; a third
    // sends a stray copy with another id first. Only acknowledges with the DISCOVERY code count.
    Lab lab(camera("code", "00:30:53:00:00:01", "10.77.1.20", "VX-1", "fault.malformed = code") +
            camera("length", "00:30:53:00:00:02", "10.77.1.21", "VX-2", "fault.malformed = length") +
            camera("twice", "00:30:53:00:00:03", "10.77.1.22", "VX-3", "fault.wrong_ack_id_first = 1"));
    lab.inHostNamespace([&] {
        CameraContainer container;
        container.discover();
        std::vector<std::string> macs = macsOf(container);
        std::sort(macs.begin(), macs.end());
        EXPECT_EQ(macs, (std::vector<std::string>{"003053000002", "003053000003"}));
    });
}

TEST(DiscoveryLab, OversizedDatagramDoesNotHideTheCameras) {
    SKIP_WITHOUT_LAB();
    Lab lab(camera("a", "00:30:53:00:00:0a", "10.77.1.20", "VX-A", "fault.gvcp_delay_ms = 20"));
    lab.inHostNamespace([&] {
        // A hostile responder on our own host answers every DISCOVERY first, with a datagram
        // longer than any acknowledge; the camera's real answer follows 20 ms later.
        platform::UdpSocket hostile = platform::UdpSocket::open();
        ASSERT_TRUE(hostile.setBroadcast(true) && hostile.setReceiveTimeout(2000) && hostile.bind(0, gvcp::kPort));
        std::thread responder([&] {
            uint8_t request[64];
            platform::Received r = hostile.receiveFrom(request);
            if (r.status != platform::ReceiveStatus::Ok) return;
            std::vector<uint8_t> huge(1400, 0x41);
            huge[2] = 0x00;
            huge[3] = 0x03;
            hostile.sendTo(huge, r.from);
        });
        CameraContainer container;
        container.discover();
        responder.join();
        ASSERT_EQ(container.cameras.size(), 1);
        EXPECT_STREQ(container.cameras.at(0)->getModelName(), "VX-A");
    });
}

}  // namespace
