// The descriptor file check through scripted surroundings: what it shows, when it corrects the announced
// length and in which order, the wait after a correction, and each failure's result.
#include "procedures/DescriptorCheck.h"

#include "ProcedureRun.h"
#include "ScriptedSurroundings.h"
#include "device/CameraRegisters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using testsupport::Answer;
using testsupport::kLost;
using testsupport::kRefused;
using testsupport::ScriptedSurroundings;
using Steps = std::vector<std::string>;

// What the check prints of the camera's file before judging it; the announced 0x1A40 appears as
// 6720.
constexpr const char* kShown = "Filename: camera.xml\nAddress: 0x00010000\nLength: 6720\n";

// camera.xml at 0x10000, announced as 0x1A40 bytes; its text ends after 0x1A3C.
DescriptorFile shortenedFile() {
    DescriptorFile file;
    file.fileName = "camera.xml";
    file.address = 0x10000;
    file.announcedLength = 0x1A40;
    file.content.assign(0x1A40, 'x');
    // The zero at 0x1A3C makes the measured text 6716 bytes, four short of the announced 6720.
    file.content[0x1A3C] = 0;
    return file;
}

struct Checked {
    int result;
    std::string out, err;
    bool unread;
};

Checked check(ScriptedSurroundings& world, Camera* camera) {
    Checked checked{};
    testsupport::Printed printed;
    checked.result = testsupport::capturing(printed, [&] { return checkDescriptorFile(world, camera, &checked.unread); });
    checked.out = printed.out;
    checked.err = printed.err;
    return checked;
}

struct DescriptorCheck : ::testing::Test {
    ScriptedSurroundings around;
    // Built with the fixture, before SetUp fills in the descriptor; 0x0A4D0114 is the address
    // 10.77.1.20.
    Camera* camera = around.add({"VX-1000", "003053000001", 0x0A4D0114});
    std::string out, err;
    bool unread = false;

    void SetUp() override { around.descriptor = shortenedFile(); }
    int check(Camera* which) {
        const Checked checked = ::check(around, which);
        out = checked.out;
        err = checked.err;
        unread = checked.unread;
        return checked.result;
    }
    int check() { return check(camera); }
    // Reads back the text the correction left in scripted memory, byte by byte from kMemFirstUrl,
    // stopping at a zero or at the first address never written.
    std::string firstUrl() const {
        std::string text;
        for (uint32_t at = kMemFirstUrl; around.memory.count(at) && around.memory.at(at) != 0; ++at)
            text += static_cast<char>(around.memory.at(at));
        return text;
    }
};

// With no zero inside its announced length the file measures as announced, so the session only
// reads and closes, and no action reaches the history.
TEST_F(DescriptorCheck, ALengthThatHoldsIsShownAndNothingIsWritten) {
    around.descriptor.content.assign(0x1A40, 'x');  // no zero byte inside the announced length
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(out, std::string(kShown) + "XML file length valid\nno action necessary\ndone\n");
    EXPECT_EQ(around.log, (Steps{"open 003053000001", "read descriptor file", "close"}));
    EXPECT_TRUE(around.actions().empty());
}

TEST_F(DescriptorCheck, AShorterTextIsAnnouncedAgainWithItsLengthAndTheCameraIsGivenTimeToStoreIt) {
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(out, std::string(kShown) + "invalid file length: 6716\ncorrecting...\ndone\n");
    // The update register is set to 1 before the text and to 3 after it, and the 4000 wait comes
    // before close, inside the session.
    EXPECT_EQ(around.log, (Steps{"open 003053000001", "read descriptor file", "write 0xA408=0x1", "writemem 0x200 28",
                                 "write 0xA408=0x3", "sleep 4000", "close"}));
    // Local:, the name, the address and the measured length in hex, split by semicolons: 6 + 10 +
    // 1 + 5 + 1 + 4 = 27 characters, 28 bytes with the zero, as the writemem step shows.
    EXPECT_EQ(firstUrl(), "Local:camera.xml;10000;1A3C");
    EXPECT_EQ(around.memory.at(kMemFirstUrl + 27), 0) << "with its ending zero byte";
    // Only three history columns are compared; the wait shows there as 4.0.
    EXPECT_EQ(around.history({7, 11, 12}), Steps{"correct descriptor length|done|4.0"});
}

TEST_F(DescriptorCheck, AFailedWriteEndsTheCorrectionAtOnce) {
    struct Case {
        const char* what;
        std::map<uint32_t, std::vector<Answer>> answers;
        int result;
        const char* message;
        Steps writes;
    };
    // Answers are scripted per register or memory address and taken one per access: {{0},
    // {kRefused}} lets the first update write pass and refuses the second.
    const Case cases[] = {
        {"the first update write refused", {{kRegDescriptorUpdate, {{kRefused}}}}, -2, "upload failed\n",
         {"write 0xA408=0x1 (status 36863)"}},
        {"the text's answer lost", {{kMemFirstUrl, {{kLost}}}}, -2, "upload failed\n",
         {"write 0xA408=0x1", "writemem 0x200 28 (status -101)"}},
        {"the final update write refused", {{kRegDescriptorUpdate, {{0}, {kRefused}}}}, -3, "flash failed\n",
         {"write 0xA408=0x1", "writemem 0x200 28", "write 0xA408=0x3 (status 36863)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSurroundings world;
        world.descriptor = shortenedFile();
        world.answers = c.answers;
        const Checked checked = ::check(world, world.add({"VX-1000", "003053000001", 0x0A4D0114}));
        EXPECT_EQ(checked.result, c.result);
        // A failure up to and including the text's write ends with -2 and upload failed; only the
        // last update write failing gives -3 and flash failed.
        EXPECT_EQ(checked.out, std::string(kShown) + "invalid file length: 6716\ncorrecting...\n" + c.message);
        Steps expected = {"open 003053000001", "read descriptor file"};
        expected.insert(expected.end(), c.writes.begin(), c.writes.end());
        expected.push_back("close");
        EXPECT_EQ(world.log, expected) << "no wait, no later write";
        // The attempt is in the history with the result it came to.
        EXPECT_EQ(world.actions(), Steps{"correct descriptor length||" + std::string(c.message, std::strlen(c.message) - 1)});
    }
}

TEST_F(DescriptorCheck, AFirstUrlThatCannotBeReadIsNotCorrected) {
    // Nothing read at all: nothing to measure, "done", but the caller learns that nothing was checked.
    around.descriptor = {};
    // descriptorReadStatus stays kLost for the second half too; only the content returned changes
    // there.
    around.descriptorReadStatus = kLost;
    EXPECT_EQ(check(), 0);
    // unread is set only when nothing at all came back; the check still returns 0 and shows empty
    // fields.
    EXPECT_TRUE(unread);
    EXPECT_EQ(out, "Filename: \nAddress: 0x00000000\nLength: 0\nXML file length valid\nno action necessary\ndone\n");
    EXPECT_EQ(err, "the camera's descriptor location (First URL) could not be read\n");

    // Read part-way: a location text built from it would be wrong.
    around.descriptor.fileName = "camera.xml";
    around.descriptor.address = 0x10000;
    around.descriptor.announcedLength = 0x1A40;
    // 512 bytes of the 6720 announced: the failed read ends the check with -2 and nothing is
    // written.
    around.descriptor.content.assign(512, 0);
    around.log.clear();
    EXPECT_EQ(check(), -2);
    EXPECT_FALSE(unread);
    EXPECT_EQ(out, std::string(kShown) + "upload failed\n");
    EXPECT_EQ(around.log, (Steps{"open 003053000001", "read descriptor file (status -101)", "close"}));
}

TEST_F(DescriptorCheck, WhatEndsTheCheckBeforeTheCameraIsRead) {
    EXPECT_EQ(check(nullptr), 0);
    EXPECT_EQ(out, "nothing selected\n");

    // The scripted open fails with -3, so the check returns -1 before any read.
    around.openResults = {-3};
    EXPECT_EQ(check(), -1);
    EXPECT_EQ(out, "connect failed\n");

    // A missing transport library returns 3, and the log then holds no read and no write.
    around.libraryMissing = true;
    EXPECT_EQ(check(), 3);
    EXPECT_EQ(out, "TL missing\n");
    EXPECT_TRUE(around.only({"read", "write"}).empty());
}

TEST_F(DescriptorCheck, ACameraOutsideItsAdaptersSubnetIsMovedIntoItFirst) {
    Camera* far = around.add({"VX-F", "00305300000f", 0xC0A83207});  // 192.168.50.7
    // One scripted draw and the echo answers for the move into the adapter's subnet; with the draw
    // of 41 the forced address is 10.77.1.42.
    around.draws = {41};
    around.echoAnswers = "NY";
    EXPECT_EQ(check(far), 0);
    EXPECT_EQ(out.rfind("\ninvalid network settings - forcing ip\nsuccessful\n\nFilename: camera.xml\n", 0), 0u) << out;
    EXPECT_EQ(around.only({"force", "open"}), (Steps{"force 00305300000f 10.77.1.42", "open 00305300000f"}));

    // The camera does not answer at its new address: the check ends without a result message and
    // without a session.
    ScriptedSurroundings silent;
    Camera* lost = silent.add({"VX-F", "00305300000f", 0xC0A83207});
    Checked checked = ::check(silent, lost);
    // With no draw or echo answer scripted, the move fails, the check prints abort and returns -1,
    // and no session is opened.
    EXPECT_EQ(checked.result, -1);
    EXPECT_EQ(checked.out, "\ninvalid network settings - forcing ip\nfailed\n\nabort\n");
    EXPECT_TRUE(silent.only({"open"}).empty());

    // No echo facility: reported as a missing transport, as every exception of the check is.
    ScriptedSurroundings noEcho;
    noEcho.echoUnavailable = true;
    checked = ::check(noEcho, noEcho.add({"VX-F", "00305300000f", 0xC0A83207}));
    EXPECT_EQ(checked.result, 3);
    EXPECT_EQ(checked.out, "\ninvalid network settings - forcing ip\nTL missing\n");
}

// The count stops at the first zero and looks no further than the smaller of the announced length
// and the bytes read; a negative announced length gives 0.
TEST(DescriptorLength, CountsUpToTheFirstZeroWithinTheAnnouncedLength) {
    const std::vector<uint8_t> text = {'<', 'x', '>', 0, '!', '!', 0, 0};
    EXPECT_EQ(measuredDescriptorLength(text, 8), 3);
    EXPECT_EQ(measuredDescriptorLength(text, 2), 2);  // no zero inside the announced length: valid
    EXPECT_EQ(measuredDescriptorLength(text, 0), 0);
    EXPECT_EQ(measuredDescriptorLength(text, 100), 3);  // never past what was read
    const std::vector<uint8_t> full = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(measuredDescriptorLength(full, 100), 4);
    EXPECT_EQ(measuredDescriptorLength({}, 10), 0);
    EXPECT_EQ(measuredDescriptorLength(text, -5), 0);
}

}  // namespace
