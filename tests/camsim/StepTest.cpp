// The camera's steps and the power cuts set to fall at them: each step is logged, a cut falls just after the
// step it waits for (its nth passing, a delay later), once, and the camera comes back after the time it was off.
// Among them the blip that matters most: an erasing image stored, then the power gone for a second.
#include "CameraTestSupport.h"

#include <functional>

using namespace camsimtest;
using camsim::Channel;
using camsim::Power;

class Steps : public CameraFixture {
protected:
    void cutAfter(const std::string& setting) {
        ASSERT_EQ(camsim::applyFault(camera->faults(), "cut_power_after", setting), "") << setting;
    }
    // Ticks until the power is gone, at most limitMs; how long that took (limitMs + 1: it stayed on).
    unsigned untilOff(unsigned limitMs) {
        for (unsigned ms = 0; ms <= limitMs; ++ms, tick(1))
            if (power() == Power::Off) return ms;
        return limitMs + 1;
    }
    void write(std::uint32_t address, std::uint32_t value) {
        ASSERT_EQ(get16(ack(writereg(50, address, value)), 0), 0u) << std::hex << address;
    }
};

TEST_F(Steps, APowerCutFallsJustAfterTheStepItWaitsForAndOnlyOnce) {
    struct Case {
        const char* step;
        std::function<void()> reach;  // brings the camera (held by us) to the step
        unsigned quietMs;             // a step the camera can only see afterwards: 1 s without calibration writes
        const char* logged = nullptr; // the step's name in the log, where the trigger names a family
    };
    const Case cases[] = {
        {"session", [&] { takeControl(); }, 0},
        {"forceip", [&] { write(0x0A00, 0), ack(forceip(0x003053112233ull, 0x0A4D0150, 0xFFFFFF00, 0)); }, 0},
        {"reboot-ack", [&] { write(0xA3E8, 0xAFFE); }, 0},
        {"boot", [&] { camera->reboot(now), tick(camera->config().rebootMs); }, 0},
        {"stored-srec", [&] { storeImage(Channel::Srec, Bytes(600, 1)); }, 0},
        {"stored-pof", [&] { storeImage(Channel::Pof, Bytes(600, 2)); }, 0},
        {"stored-bin", [&] { storeImage(Channel::Bin, Bytes(600, 3)); }, 0},
        {"stored", [&] { storeImage(Channel::Bin, Bytes(600, 4)); }, 0, "stored-bin"},
        {"calibration-first", [&] { write(0xA410, 0x0030); }, 0},
        {"calibration-last", [&] { write(0xA800, 5), write(0xA804, 6); }, 1000},
        {"device-info-committed", [&] { write(0xA404, 1); }, 0},
        {"first-url", [&] { ASSERT_EQ(get16(ack(writemem(51, 0x0200, Bytes(24, 'L'))), 0), 0u); }, 0},
        {"descriptor-update", [&] { write(0xA408, 1); }, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.step);
        make(defaultConfig());
        if (std::string(c.step) != "session") takeControl();
        cutAfter(std::string(c.step) + ":500");
        c.reach();
        EXPECT_EQ(untilOff(c.quietMs + 5), c.quietMs + 1) << "1 ms after the step: its own answer has left";
        const std::string logged = c.logged ? c.logged : c.step;
        EXPECT_EQ(logLines({"\"event\":\"step\",\"step\":\"" + logged + "\""}).size(), 1u);
        EXPECT_EQ(logLines({"\"event\":\"power-cut\"", "\"off_ms\":500"}).size(), 1u);
        EXPECT_TRUE(camera->faults().powerCuts.empty());
        tick(499);
        EXPECT_EQ(power(), Power::Off);
        tick(1);
        ASSERT_EQ(power(), Power::On);
        // Once only: the same step again passes without a cut.
        takeControl();
        c.reach();
        EXPECT_EQ(untilOff(c.quietMs + 5), c.quietMs + 6) << "no second cut";
    }
}

TEST_F(Steps, TheNthPassingAndADelay) {
    takeControl();
    cutAfter("descriptor-update#2:300@100");
    write(0xA408, 1);
    EXPECT_EQ(untilOff(500), 501u) << "the first update passes";
    write(0xA408, 3);
    EXPECT_EQ(untilOff(500), 100u);
    EXPECT_EQ(logLines({"\"power-cut\"", "\"after\":\"descriptor-update#2\""}).size(), 1u);
    const auto steps = logLines({"\"step\":\"descriptor-update\""});
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_NE(steps[1].find("\"n\":2,\"value\":3"), std::string::npos) << steps[1];
}

TEST_F(Steps, AStepsLineFollowsTheLineOfTheCommandThatMadeIt) {
    takeControl();
    write(0xA800, 7);
    const auto& log = camera->log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_NE(log[log.size() - 2].find("\"cmd\":\"WRITEREG\""), std::string::npos);
    EXPECT_NE(log.back().find("\"step\":\"calibration-first\",\"n\":1,\"address\":\"0xA800\""), std::string::npos)
        << log.back();
}

// What an erase takes and what it leaves, however the next boot comes.
class Erase : public Steps {
protected:
    static camsim::CameraConfig erasing() {
        auto c = defaultConfig();
        c.flashEffect[int(camsim::FlashVariant::Pof)].eraseDeviceInfo = true;
        c.calibration[0] = 0x1001;
        c.calibration[5] = 0x1006;
        c.userName = "line 3 left";
        c.gateway = 0x0A4D0101;
        return c;
    }
    void SetUp() override { make(erasing()); }
};

TEST_F(Erase, AnErasingImageTakesEffectAtTheNextBootWhateverBringsItAndKeepsWhatFlashKeeps) {
    enum How { RebootCommand, PowerCycle, BlipRightAfterStoring };
    for (How how : {RebootCommand, PowerCycle, BlipRightAfterStoring}) {
        SCOPED_TRACE(how);
        make(erasing());
        takeControl();
        // What a user set: another name, another persistent address.
        Bytes name(16, 0);
        std::copy_n("cell 7", 6, name.begin());
        ASSERT_EQ(get16(ack(writemem(1, 0x00E8, name)), 0), 0u);
        write(0x064C, 0x0A4D0130);  // 10.77.1.48
        if (how == BlipRightAfterStoring) cutAfter("stored-pof:1000");
        storeImage(Channel::Pof, Bytes(900, 9));
        EXPECT_EQ(logLines({"\"step\":\"stored-pof\"", "\"erasing\":1"}).size(), 1u);
        EXPECT_EQ(camera->mac(), 0x003053112233ull) << "the erase waits for the next boot";
        switch (how) {
            case RebootCommand:
                write(0xA3E8, 0xAFFE);
                tick(camera->config().rebootLingerMs + camera->config().rebootMs);
                break;
            case PowerCycle:
                camera->powerCycle(now, 1000);
                tick(1000);
                break;
            case BlipRightAfterStoring:
                tick(1);
                EXPECT_EQ(power(), Power::Off);
                tick(1000);
                break;
        }
        ASSERT_EQ(power(), Power::On);
        // Gone: the MAC (the placeholder now), the serial number, the device-information words.
        EXPECT_EQ(camera->mac(), 0x102030400000ull);
        EXPECT_EQ(camera->serial(), "");
        EXPECT_EQ(readRegister(0xA418), 0u);
        EXPECT_EQ(readRegister(0xA410), 0u);
        // Kept: the calibration (this image does not erase it), the persistent IP settings and configuration,
        // the user-defined name, and so the address the camera answers from.
        EXPECT_EQ(readRegister(0xA800), 0x1001u);
        EXPECT_EQ(readRegister(0xA814), 0x1006u);
        EXPECT_EQ(readRegister(0x064C), 0x0A4D0130u);
        EXPECT_EQ(readRegister(0x065C), 0xFFFFFF00u);
        EXPECT_EQ(readRegister(0x066C), 0x0A4D0101u);
        EXPECT_EQ(readRegister(0x0014), 5u);
        EXPECT_EQ(camera->ip(), 0x0A4D0130u);
        const Bytes d = ack(gvcp(0x0002, 2, {}, 0x11));
        ASSERT_EQ(d.size(), 256u);
        EXPECT_EQ(get32(d, 44), 0x0A4D0130u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[240])), "cell 7");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[224])), "") << "no serial number";
    }
}

TEST_F(Erase, APowerCutWhileAnImageIsProgrammedStoresNothingAndErasesNothing) {
    const Bytes old(500, 1);
    storeImage(Channel::Pof, old);
    camera->reboot(now);
    tick(camera->config().rebootMs);
    ASSERT_EQ(camera->mac(), 0x102030400000ull);
    // A fresh camera, and an image cut off half-way through its programming time.
    make(erasing());
    send(Channel::Pof, flashBegin(512), host);
    send(Channel::Pof, flashData(0, Bytes(512, 7)), host);
    send(Channel::Pof, flashEnd(), host);
    tick(camera->config().programmingMs / 2);
    camera->powerCycle(now, 1000);
    tick(1000);
    tick(camera->config().programmingMs);
    EXPECT_FALSE(camera->flashComplete(camsim::FlashVariant::Pof));
    EXPECT_TRUE(camera->flashImage(camsim::FlashVariant::Pof).empty());
    EXPECT_EQ(camera->mac(), 0x003053112233ull);
    EXPECT_TRUE(logLines({"\"step\":\"stored-pof\""}).empty());
}

TEST_F(Erase, WithoutAPersistentAddressTheCameraComesUpLinkLocal) {
    takeControl();
    write(0x0014, 0);  // persistent IP off; link-local stays on
    EXPECT_EQ(readRegister(0x0014), 4u);
    camera->reboot(now);
    tick(camera->config().rebootMs);
    // 169.254.x.y from the MAC address 00:30:53:11:22:33.
    EXPECT_EQ(camera->ip(), 0xA9FE2333u);
    EXPECT_EQ(camera->mask(), 0xFFFF0000u);
    EXPECT_EQ(get32(ack(gvcp(0x0002, 1, {}, 0x11)), 28), 4u) << "the discovery answer says so";
}

TEST_F(Steps, FaultSwitchesCanWaitForAStep) {
    auto c = defaultConfig();
    c.rebootLingerMs = 1500;
    make(c);
    // Three probe answers lost right after the second reboot command, while the camera is still up.
    std::vector<std::string> words = {"reboot-ack#2", "drop_next=probe:3"};
    camsim::LaterFaults later;
    ASSERT_EQ(camsim::parseLaterFaults(words, later), "");
    camera->faults().later.push_back(later);
    for (int reboot = 1; reboot <= 2; ++reboot) {
        SCOPED_TRACE(reboot);
        takeControl();
        write(0xA3E8, 0xAFFE);
        std::vector<std::size_t> answers;
        for (int probe = 0; probe < 5; ++probe, tick(100)) answers.push_back(gv(gvcp(0x0002, 9, {}, 0x11)).size());
        const std::vector<std::size_t> expected =
            reboot == 1 ? std::vector<std::size_t>{1, 1, 1, 1, 1} : std::vector<std::size_t>{0, 0, 0, 1, 1};
        EXPECT_EQ(answers, expected);
        tick(1000 + camera->config().rebootMs);
        ASSERT_EQ(power(), Power::On);
    }
    EXPECT_EQ(logLines({"\"event\":\"faults-set\"", "\"after\":\"reboot-ack#2\""}).size(), 1u);
    // The camera's timings can change while it runs: it now goes down at once.
    ASSERT_EQ(camera->setTiming("reboot_linger_ms", "0"), "");
    takeControl();
    write(0xA3E8, 0xAFFE);
    EXPECT_LE(untilOff(100), 30u);
}
