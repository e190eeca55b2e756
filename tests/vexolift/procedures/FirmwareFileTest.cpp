// Programming one firmware file through scripted surroundings: which files belong to the camera, where
// each kind goes (images to the flash loader without a session, the descriptor file through one), the wait
// after a descriptor file, and each result's message.
#include "procedures/FirmwareFile.h"

#include "ProcedureRun.h"
#include "ScriptedSurroundings.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <map>

#include <deque>
#include <string>
#include <vector>

namespace {

using testsupport::ScriptedSurroundings;
using Steps = std::vector<std::string>;

// A folder in the platform's own form: only the file's name is shown and compared.
const std::string kFw = std::string("fw") + platform::pathSeparator();

struct Programmed {
    int result;
    std::string out;
};

// Each file is there, sound, in a folder of its own for the call.
Programmed program(ScriptedSurroundings& world, Camera* camera, const char* path, bool forced = false) {
    testsupport::WorkingFolder folder;
    testsupport::writeSoundFile(path);
    testsupport::Printed printed;
    const int result = testsupport::capturing(printed, [&] { return programFirmwareFile(world, camera, path, forced); });
    return {result, printed.out};
}

TEST(FirmwareFile, EachKindOfFileGoesWhereItBelongsInItsOrder) {
    struct Case {
        std::string path;
        bool forced;
        std::deque<int> flashResults;
        int result;
        const char* out;
        Steps after;  // the steps after the firmware name was read in a session of its own
    };
    const Case cases[] = {
        {kFw + "VX1000_2_13.srec", false, {}, 0, "programming VX1000_2_13.srec\ndone\n",
         {"flash srec " + kFw + "VX1000_2_13.srec to 10.77.1.20"}},
        {kFw + "vx1000_2_13.POF", false, {}, 0, "programming vx1000_2_13.POF\ndone\n",
         {"flash pof " + kFw + "vx1000_2_13.POF to 10.77.1.20"}},
        {"VX1000.bin", false, {-2}, -2, "programming VX1000.bin\nupload failed\n",
         {"flash bin VX1000.bin to 10.77.1.20 (status -2)"}},
        {"VX1000_1.ge2", false, {}, 0, "programming VX1000_1.ge2\ndone\n", {"flash bin VX1000_1.ge2 to 10.77.1.20"}},
        // A result without a message (a .pof without its marker) is passed on silently.
        {"VX1000.pof", false, {-100}, -100, "programming VX1000.pof\n",
         {"flash pof VX1000.pof to 10.77.1.20 (status -100)"}},
        {kFw + "VX1000_2_13.xml", false, {}, 0, "programming VX1000_2_13.xml\ndone\n",
         // The camera stores the descriptor after the session ends.
         {"open 003053000001", "write descriptor file " + kFw + "VX1000_2_13.xml as VX1000_2_13.xml", "close", "sleep 4000"}},
        // Another camera's file: nothing is sent, unless forced.
        {kFw + "VX2500_1_1.srec", false, {}, 2, "programming VX2500_1_1.srec\nnot compatible\n", {}},
        {kFw + "VX2500_1_1.srec", true, {}, 0, "programming VX2500_1_1.srec\ndone\n",
         {"flash srec " + kFw + "VX2500_1_1.srec to 10.77.1.20"}},
        {"VX1000_notes.txt", false, {}, 1, "programming VX1000_notes.txt\ninvalid file\n", {}},
        {"VX2500.txt", false, {}, 2, "programming VX2500.txt\nnot compatible\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ScriptedSurroundings world;
        Camera* camera = world.add({"VX1000", "003053000001", 0x0A4D0114});
        world.flashResults = c.flashResults;
        const Programmed programmed = program(world, camera, c.path.c_str(), c.forced);
        EXPECT_EQ(programmed.result, c.result);
        EXPECT_EQ(programmed.out, c.out);
        Steps expected = {"open 003053000001", "firmware name", "close"};
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(world.log, expected);
        // A line in the history for each file that went to the camera, with its result; none for a refusal.
        const std::map<int, std::string> resultColumn = {{0, "done"}, {-2, "upload failed"}, {-100, "-100"}};
        EXPECT_EQ(world.actions(), c.after.empty() ? Steps{} : Steps{"program|" + c.path + "|" + resultColumn.at(c.result)});
    }
}

TEST(FirmwareFile, AnAliasRowDecidesWhichFilesBelongToTheCamera) {
    ScriptedSurroundings world;
    Camera* camera = world.add({"VX-1200", "003053000001", 0x0A4D0114});
    world.firmwareNames["003053000001"] = "vx1200mc";  // filed as vx1200 in any case
    EXPECT_EQ(program(world, camera, "VX1200_3_1.srec").result, 0);
    EXPECT_EQ(program(world, camera, "VX1200MC_3_1.srec").result, 0) << "begins with the prefix too";
    EXPECT_EQ(program(world, camera, "VX-1200_3_1.srec").result, 2) << "the model name is no prefix";
    EXPECT_EQ(world.only({"flash"}).size(), 2u);
}

TEST(FirmwareFile, WhatEndsItBeforeAnythingIsWritten) {
    ScriptedSurroundings world;
    Camera* camera = world.add({"VX1000", "003053000001", 0x0A4D0114});
    EXPECT_EQ(program(world, nullptr, "VX1000.srec").out, "nothing selected\n");
    EXPECT_TRUE(world.log.empty());

    // The firmware name cannot be read: -2 without a message.
    world.openResults = {-3};
    const Programmed unread = program(world, camera, "VX1000.srec");
    EXPECT_EQ(unread.result, -2);
    EXPECT_EQ(unread.out, "programming VX1000.srec\n");
    EXPECT_EQ(world.log, Steps{"open 003053000001 fails"});

    // The descriptor's own session fails, or its library cannot be loaded: no write, no wait.
    world.log.clear();
    world.openResults = {0, -3};
    const Programmed noSession = program(world, camera, "VX1000.xml");
    EXPECT_EQ(noSession.result, -1);
    EXPECT_EQ(noSession.out, "programming VX1000.xml\nconnect failed\n");
    EXPECT_EQ(world.log, (Steps{"open 003053000001", "firmware name", "close", "open 003053000001 fails"}));
    // The attempt to write is in the history with its failure; what ended before it is not.
    EXPECT_EQ(world.actions(), Steps{"program|VX1000.xml|connect failed"});

    ScriptedSurroundings noLibrary;
    Camera* other = noLibrary.add({"VX1000", "003053000001", 0x0A4D0114});
    noLibrary.libraryMissing = true;
    EXPECT_THROW(program(noLibrary, other, "VX1000.xml"), Vexowire_RETURN) << "the first open lets it pass";
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    // Gone by the descriptor's own session: reported as the result, and the caller goes on.
    ScriptedSurroundings libraryGoes;
    libraryGoes.libraryOpensLeft = 1;
    const Programmed gone = program(libraryGoes, libraryGoes.add({"VX1000", "003053000001", 0x0A4D0114}), "VX1000.xml");
    EXPECT_EQ(gone.result, 3);
    EXPECT_EQ(gone.out, "programming VX1000.xml\nTL missing\n");
    EXPECT_EQ(libraryGoes.actions(), Steps{"program|VX1000.xml|TL missing"});
}

TEST(FirmwareFile, ADescriptorFileTheCameraRefusesStillGetsItsWait) {
    ScriptedSurroundings world;
    Camera* camera = world.add({"VX1000", "003053000001", 0x0A4D0114});
    for (const int written : {-10, -11, -2, -3}) {
        world.log.clear();
        world.descriptorWriteResults = {written};
        const Programmed programmed = program(world, camera, "VX1000.xml");
        EXPECT_EQ(programmed.result, written);
        EXPECT_EQ(world.log.back(), "sleep 4000") << written;
    }
}

}  // namespace
