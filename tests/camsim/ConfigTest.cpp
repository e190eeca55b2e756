// The configuration file: what each key sets, and a clear error for every bad line.
#include "Config.h"

#include <gtest/gtest.h>

using namespace camsim;

// Two cameras: the first sets every kind of key, the second only an interface, so the second shows
// the defaults.
TEST(Config, ReadsEveryKindOfKey) {
    const char* text = R"(# two cameras
[camera]
name = left
mac = 00:30:53:aa:bb:cc
ip = 192.168.5.20
mask = 255.255.0.0
gateway = 192.168.0.1
model = VX-2000
serial = 123456
manufacturer_info = Build 4711
first_url = Local:cam.xml;10000;1A40
feature_flags = 0
reboot_ms = 300
reboot_linger_ms = 750
flash.pof.erase_device_info = 1
flash.srec.firmware_name = VX2000B
fault.gvcp_drop = 0.5
fault.error = 0xA808:0x8006,0xA3DC
calibration = 1, 2, 0x10
segment = 1
interface = eth0
ip_config = 4
user_name = left door
hold = control ms=1500 every_boot=1 after=stored-pof#2@250 from=10.77.1.9:50100
fault.drop_next = probe:3,readreg:1
fault.drop_next = pof:2
fault.drop_share = bin:0.3
fault.delay_ms = srec:700
fault.duplicate = writereg
fault.write_error = 0xA810:0x8006*2
fault.write_lost = 0xA814
fault.cut_power_after = stored-pof:1000,boot#2:500@1500
when = reboot-ack#2 drop_next=probe:3 gvcp_delay_ms=5
reboot_linger_ms = 1500

[camera]
interface = eth1
)";
    std::vector<CameraConfig> cams;
    std::string error;
    // The error text is printed when parsing fails, so a broken case shows why.
    ASSERT_TRUE(parseConfig(text, ".", cams, error)) << error;
    ASSERT_EQ(cams.size(), 2u);
    const CameraConfig& c = cams[0];
    EXPECT_EQ(c.name, "left");
    EXPECT_EQ(c.mac, 0x003053aabbccull);
    EXPECT_EQ(c.ip, 0xC0A80514u);
    EXPECT_EQ(c.mask, 0xFFFF0000u);
    EXPECT_EQ(c.gateway, 0xC0A80001u);
    EXPECT_EQ(c.manufacturerInfo, "Build 4711");
    EXPECT_EQ(*c.firstUrl, "Local:cam.xml;10000;1A40");
    EXPECT_EQ(c.featureFlags, 0u);
    EXPECT_EQ(c.rebootMs, 300u);
    // reboot_linger_ms is set to 750 and later to 1500 in the same section; the later line
    // replaces the earlier one.
    EXPECT_EQ(c.rebootLingerMs, 1500u) << "the last line of a key counts";
    EXPECT_EQ(cams[1].rebootLingerMs, 300u) << "a camera answers a while after a reboot command by default";
    EXPECT_TRUE(c.flashEffect[int(FlashVariant::Pof)].eraseDeviceInfo);
    EXPECT_EQ(*c.flashEffect[int(FlashVariant::Srec)].firmwareName, "VX2000B");
    EXPECT_DOUBLE_EQ(c.faults.gvcpDrop, 0.5);
    EXPECT_EQ(c.faults.errorAddresses.at(0xA808), 0x8006);
    // 0xA3DC is listed without a status, so it gets 0x8FFF.
    EXPECT_EQ(c.faults.errorAddresses.at(0xA3DC), 0x8FFF);
    EXPECT_EQ(c.calibration[2], 0x10u);
    EXPECT_EQ(c.segment, 1);
    EXPECT_EQ(c.ipConfig, 4u);
    EXPECT_EQ(c.userName, "left door");
    EXPECT_EQ(c.hold.access, ForeignHold::Control);
    EXPECT_EQ(c.hold.ms, 1500u);
    EXPECT_TRUE(c.hold.everyBoot);
    EXPECT_TRUE(c.hold.hasAfter);
    EXPECT_EQ(c.hold.after.step, "stored-pof");
    // after=stored-pof#2@250 splits into the step, the count after # and the delay after @.
    EXPECT_EQ(c.hold.after.nth, 2u);
    EXPECT_EQ(c.hold.after.delayMs, 250u);
    // from=IP:PORT fills both the address and the port.
    EXPECT_EQ(c.hold.fromIp, 0x0A4D0109u);
    EXPECT_EQ(c.hold.fromPort, 50100u);
    // Per-kind switches add up over lines.
    EXPECT_EQ(c.faults.kinds[int(AnswerKind::Probe)].dropNext, 3u);
    // The second drop_next line adds pof:2 and keeps probe and readreg from the first line.
    EXPECT_EQ(c.faults.kinds[int(AnswerKind::ReadReg)].dropNext, 1u);
    EXPECT_EQ(c.faults.kinds[int(AnswerKind::Pof)].dropNext, 2u);
    EXPECT_DOUBLE_EQ(c.faults.kinds[int(AnswerKind::Bin)].dropShare, 0.3);
    EXPECT_EQ(c.faults.kinds[int(AnswerKind::Srec)].delayMs, 700u);
    EXPECT_TRUE(c.faults.kinds[int(AnswerKind::WriteReg)].duplicate);
    EXPECT_EQ(c.faults.writeErrors.at(0xA810).status, 0x8006);
    EXPECT_EQ(c.faults.writeErrors.at(0xA810).times, 2);
    // write_error with *2 limits the fault to two writes; write_lost without a count gives -1.
    EXPECT_EQ(c.faults.lostWrites.at(0xA814).times, -1);
    ASSERT_EQ(c.faults.powerCuts.size(), 2u);
    EXPECT_EQ(c.faults.powerCuts[1].when.step, "boot");
    EXPECT_EQ(c.faults.powerCuts[1].when.nth, 2u);
    // boot#2:500@1500 reads as step boot, second occurrence, 500 ms off, 1500 ms delay.
    EXPECT_EQ(c.faults.powerCuts[1].when.delayMs, 1500u);
    EXPECT_EQ(c.faults.powerCuts[1].offMs, 500u);
    // The comparison starts at " drop_next=", so the fields before it are not checked. The
    // description spells out values the text left implicit: stored-pof gets #1, drop_random shows
    // none, and the two drop_next lines appear merged.
    EXPECT_EQ(describeFaults(c.faults).substr(describeFaults(c.faults).find(" drop_next=")),
              " drop_next=probe:3,readreg:1,pof:2 drop_share=bin:0.3 drop_random=none delay_ms=srec:700 duplicate=writereg:0"
              " write_error=0xA810:0x8006*2 write_lost=0xA814 cut_power_after=stored-pof#1:1000,boot#2:500@1500"
              " when=reboot-ack#2{drop_next=probe:3 gvcp_delay_ms=5}");
    // The second camera gets its own defaults: a name, a MAC address and a descriptor.
    EXPECT_EQ(cams[1].name, "cam2");
    // The second camera's default MAC must differ from the first camera's MAC.
    EXPECT_NE(cams[1].mac, cams[0].mac);
    EXPECT_NE(cams[1].xml.find("RegisterDescription"), std::string::npos);
}

// Errors about one line carry "line N:" counted from 1. Errors found across cameras, such as a
// repeated name or two cameras in one namespace without their own interfaces, carry no line
// number.
TEST(Config, RejectsBadLinesWithTheirNumber) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "no [camera] section"},
        {"ip = 1.2.3.4\n", "line 1: key before the first [camera]"},
        {"[camera]\nip = 1.2.3\n", "line 2: bad value for ip: 1.2.3"},
        {"[camera]\nip = 1.2.3.400\n", "line 2: bad value for ip: 1.2.3.400"},
        {"[camera]\nmac = 00:11:22:33:44\n", "line 2: bad value for mac: 00:11:22:33:44"},
        {"[camera]\ncolour = blue\n", "line 2: unknown key colour"},
        {"[camera]\njust words\n", "line 2: expected key = value"},
        {"[lens]\n", "line 1: unknown section [lens]"},
        {"[camera]\nreboot_ms = -5\n", "line 2: bad value for reboot_ms: -5"},
        {"[camera]\nfault.gvcp_drop = 1.5\n", "line 2: bad value for fault gvcp_drop: 1.5"},
        {"[camera]\nfault.melt = 1\n", "line 2: unknown fault melt"},
        {"[camera]\nflash.hex.erase_device_info = 1\n", "line 2: unknown key flash.hex.erase_device_info"},
        {"[camera]\nxml_size = 262145\n", "line 2: bad value for xml_size: 262145"},
        {"[camera]\nname = a\ninterface = e1\n[camera]\nname = a\ninterface = e2\n", "camera name used twice: a"},
        {"[camera]\nname = a\n[camera]\nname = b\n", "a and b share a namespace without an interface each"},
        {"[camera]\nname = a\ninterface = e1\n[camera]\nname = b\ninterface = e1\n",
         "a and b share a namespace without an interface each"},
        {"[camera]\nxml_file = /nonexistent/camsim.xml\n", "line 2: cannot read /nonexistent/camsim.xml"},
        {"[camera]\nip_config = 8\n", "line 2: bad value for ip_config: 8"},
        {"[camera]\nhold = shared\n", "line 2: hold: exclusive, control or none, not shared"},
        {"[camera]\nhold = exclusive ms=soon\n", "line 2: hold: bad setting ms=soon"},
        {"[camera]\nhold = exclusive after=lunch\n", "line 2: hold: unknown step lunch"},
        {"[camera]\nhold = exclusive from=10.0.0.1\n", "line 2: hold: bad setting from=10.0.0.1"},
        {"[camera]\nfault.drop_next = smoke:1\n", "line 2: bad value for fault drop_next: smoke:1"},
        {"[camera]\nfault.drop_next = probe\n", "line 2: bad value for fault drop_next: probe"},
        {"[camera]\nfault.drop_share = pof:1.3\n", "line 2: bad value for fault drop_share: pof:1.3"},
        {"[camera]\nfault.write_error = 0xA810*0\n", "line 2: bad value for fault write_error: 0xA810*0"},
        {"[camera]\nfault.write_lost = 0xA810:0x8006\n", "line 2: bad value for fault write_lost: 0xA810:0x8006"},
        {"[camera]\nfault.cut_power_after = stored-pof\n", "line 2: bad value for fault cut_power_after: stored-pof"},
        {"[camera]\nfault.cut_power_after = lunch:100\n",
         "line 2: bad value for fault cut_power_after: unknown step lunch"},
        {"[camera]\nwhen = boot\n", "line 2: when: STEP[#N][@DELAY_MS] KEY=VALUE..."},
        {"[camera]\nwhen = boot melt=1\n", "line 2: when: unknown fault melt"},
        {"[camera]\nreboot_linger_ms = 600001\n", "line 2: bad value for reboot_linger_ms: 600001"},
        {"[camera]\nfault.cut_power_after = boot#0:100\n",
         "line 2: bad value for fault cut_power_after: bad count in boot#0"},
    };
    // Each case starts with an empty camera list and an empty error, so no earlier case's result
    // can satisfy a later check.
    for (auto& c : cases) {
        std::vector<CameraConfig> cams;
        std::string error;
        EXPECT_FALSE(parseConfig(c.text, ".", cams, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// applyFault returns an empty string on success and a message when it refuses a value.
TEST(Config, FaultSwitchesFromText) {
    Faults f;
    EXPECT_EQ(applyFault(f, "malformed", "short"), "");
    EXPECT_EQ(f.malformed, "short");
    // The value none turns the fault off again.
    EXPECT_EQ(applyFault(f, "malformed", "none"), "");
    EXPECT_EQ(f.malformed, "");
    EXPECT_NE(applyFault(f, "malformed", "sideways"), "");
    EXPECT_EQ(applyFault(f, "error", "0x0A00:0x8006"), "");
    EXPECT_EQ(f.errorAddresses.size(), 1u);
    // A status of 0x18006, with more than four hex digits, is refused, and the refusal leaves the
    // existing map as it was.
    EXPECT_NE(applyFault(f, "error", "0x0A00:0x18006"), "");
    EXPECT_EQ(f.errorAddresses.size(), 1u) << "a bad list leaves the old one";
    EXPECT_EQ(applyFault(f, "error", "none"), "");
    EXPECT_TRUE(f.errorAddresses.empty());
    EXPECT_NE(applyFault(f, "never_complete", "maybe"), "");
}
