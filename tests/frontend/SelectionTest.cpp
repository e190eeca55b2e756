// The selection is found again by MAC text and model name after a pass, or cleared.
#include "CameraContainer.h"
#include "Frontend.h"

#include <gtest/gtest.h>

namespace {

// The one place that knows how a test camera is made; the discovery work, which builds cameras
// from DISCOVERY acknowledges, changes only this.
Camera* makeCamera(const char* model, uint32_t macLow, uint32_t ip = 0xC0A80164, const char* version = "1.2.345",
                   const char* info = "") {
    return new Camera(model, version, info, "SN1", 0x000c, macLow, ip);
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
