// The selection is found again by MAC text and model name after a pass, or cleared.
#include "device/CameraContainer.h"
#include "frontend/Frontend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The one place that knows how a test camera is made: from a DISCOVERY acknowledge, as
// discovery makes it.
Camera* makeCamera(const char* model, uint32_t macLow, uint32_t ip = 0xC0A80164, const char* version = "1.2.345",
                   const char* info = "") {
    std::vector<uint8_t> ack(256, 0);
    ack[3] = 0x03;
    ack[19] = 0x0c;
    for (int i = 0; i < 4; ++i) {
        ack[20 + i] = static_cast<uint8_t>(macLow >> (24 - 8 * i));
        ack[44 + i] = static_cast<uint8_t>(ip >> (24 - 8 * i));
    }
    std::memcpy(&ack[112], model, std::strlen(model));
    std::memcpy(&ack[144], version, std::strlen(version));
    std::memcpy(&ack[176], info, std::strlen(info));
    std::memcpy(&ack[224], "SN1", 3);
    return new Camera(ack, 0, 0);
}

TEST(Selection, FindsTheSameCameraInANewObject) {
    CameraVector before;
    before.append(makeCamera("M1", 1));
    before.append(makeCamera("M2", 2));
    Selection selection;
    selection.select(before.at(1));

    CameraVector after;  // a pass that replaced every object
    after.append(makeCamera("M2", 2, 0x0A000001));
    after.append(makeCamera("M1", 1));
    selection.findAgain(after);
    EXPECT_EQ(selection.get(), after.at(0));
}

TEST(Selection, ClearsWhenTheCameraIsGone) {
    CameraVector list;
    list.append(makeCamera("M1", 1));
    Selection selection;
    selection.select(list.at(0));
    list.remove(0);  // destroys the object; findAgain must not touch it
    selection.findAgain(list);
    EXPECT_EQ(selection.get(), nullptr);
}

TEST(Selection, NeedsBothMacAndModel) {
    CameraVector list;
    list.append(makeCamera("M1", 1));
    Selection selection;
    selection.select(list.at(0));
    CameraVector other;
    other.append(makeCamera("M9", 1));  // same MAC, another model (lost device information)
    other.append(makeCamera("M1", 7));
    selection.findAgain(other);
    EXPECT_EQ(selection.get(), nullptr);
    // Once cleared it stays cleared.
    selection.findAgain(list);
    EXPECT_EQ(selection.get(), nullptr);
}

TEST(CameraIdentity, ListingTexts) {
    CameraVector list;
    list.append(makeCamera("VX-100", 0x29abcdef, 0xC0A80164));
    Camera& camera = *list.at(0);
    EXPECT_STREQ(camera.getMACAddress(), "000c29abcdef");
    EXPECT_STREQ(camera.getCurrentIPAddressText(), "192.168.1.100");
    EXPECT_EQ(camera.getBuildNumber(), 345);
}

struct BuildCase {
    const char* info;
    const char* version;
    int build;
};

TEST(CameraIdentity, BuildNumber) {
    const BuildCase cases[] = {
        {"Build 4711", "1.0", 4711}, {"Build4711", "1.0", 711}, {"", "1.2.345", 345},
        {"", "2.10", 0},             {"", "2.10.7rc", 7},       {"build 5", "1.2.3", 3},
    };
    for (const auto& c : cases) {
        CameraVector list;
        list.append(makeCamera("M", 0, 0, c.version, c.info));
        EXPECT_EQ(list.at(0)->getBuildNumber(), c.build) << c.info << " " << c.version;
        EXPECT_EQ(list.at(0)->getBuildNumber(), c.build);
    }
}

}  // namespace
