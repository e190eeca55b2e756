// Which camera of a fresh list is the one that was rebooted.
#include "procedures/Reboot.h"

#include "CameraAck.h"
#include "device/CameraContainer.h"

#include <gtest/gtest.h>

namespace {

Camera* add(CameraVector& cameras, const char* model, const char* mac) {
    auto* camera = new Camera(testsupport::discoveryAck(model, mac, 0x0A4D0114), 0x0A4D0101, 0xFFFFFF00);
    cameras.append(camera);
    return camera;
}

TEST(RebootMatch, FindsTheCameraByModelAndMACOrByTheAlternativeText) {
    CameraVector cameras;
    add(cameras, "VX-1000", "003053000002");  // same model, another MAC
    add(cameras, "VX-2000", "003053000001");  // another model, the same MAC
    Camera* placeholderLonger = add(cameras, "VX-1000-R2", "102030400000");
    Camera* wanted = add(cameras, "VX-1000", "003053000001");

    struct Case {
        const char* what;
        String::String model, mac, alternative;
        Camera* found;
    };
    const Case cases[] = {
        {"model and MAC", "VX-1000", "003053000001", "", wanted},
        {"no alternative: only the exact match", "VX-1000", "003053000009", "", nullptr},
        {"alternative with the same model: the first in the list", "VX-1000", "003053000009", "102030400000",
         placeholderLonger},
        {"alternative with a longer model", "VX-1000-R", "003053000009", "102030400000", placeholderLonger},
        {"the model must begin with the kept one", "VX-1000-R3", "003053000009", "102030400000", nullptr},
        {"comparisons are case-sensitive", "vx-1000", "003053000001", "", nullptr},
        {"an alternative text that nobody shows", "VX-1000", "003053000009", "003053000008", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findRebootedCamera(cameras, c.model, c.mac, c.alternative), c.found) << c.what;
    // A camera with the kept model and the alternative text that comes first wins over a later
    // exact match, as the list is walked in order.
    CameraVector ordered;
    Camera* first = add(ordered, "VX-1000", "102030400000");
    add(ordered, "VX-1000", "003053000001");
    EXPECT_EQ(findRebootedCamera(ordered, "VX-1000", "003053000001", "102030400000"), first);
}

}  // namespace
