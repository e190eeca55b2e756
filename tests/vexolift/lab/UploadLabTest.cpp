// "-u" with the real program against an emulated camera: each flash-loader variant, the
// compatibility rule, bad files, the descriptor file and its size limit.
#include "LabCameras.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using labtest::camera;
using vexo::lab::Lab;

// The compatibility cases below show what this camera accepts: files named vx1200… are written to
// it, while a vx2500… file is refused unless "-f" is given.
const std::string kCamera = camera("cam", "00:30:53:00:00:01", "10.77.1.20", "VX-1200", "firmware_name = VX1200MC");

// Builds deterministic filler whose bytes stay in 0..250, so the pof test decides exactly where
// the first 0xFF falls; the same size and seed always give the same bytes.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + seed) % 251);  // never 0xFF
    return bytes;
}

// Creates the fw folder first, since the ofstream would otherwise fail silently; the temporary
// stream is closed at the end of its statement, so the file is complete before the program reads
// it.
std::string writeFile(const Lab& lab, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = lab.stateDir() + "/fw/" + name;
    std::filesystem::create_directories(lab.stateDir() + "/fw");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Runs "-d -s [extra...] -u<path>" with camera 1 chosen; returns what followed the prompt.
vexo::lab::RunResult upload(const Lab& lab, const std::string& path, std::vector<std::string> extra = {}) {
    // Extra flags go between "-s" and the "-u" argument, so "-u<path>" is always the last
    // argument.
    std::vector<std::string> argv{vexo::lab::binary("vexolift"), "-d", "-s"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("-u" + path);
    std::string dir = lab.stateDir() + "/work";
    std::filesystem::create_directories(dir);
    // Standard input answers the camera prompt with "1" and the closing "press ENTER" with an
    // empty line; the run is limited to 60 seconds and starts in its own work folder.
    vexo::lab::RunResult r = lab.run(argv, "1\n\n", std::chrono::seconds(60), dir);
    std::string prompt = "> ";
    size_t at = r.out.find(prompt);
    // Everything up to and including the first "> " is dropped so only the upload's messages are
    // compared; with no prompt at all the whole output is kept and the comparison fails visibly.
    r.out = at == std::string::npos ? r.out : r.out.substr(at + prompt.size());
    return r;
}

// Every finished upload ends with its result line, a blank line and the ENTER request.
std::string tail(const std::string& result) { return result + "\n\npress ENTER to continue\n"; }

struct ImageCase {
    const char* name;
    size_t size;
    // Names both the lab channel the image is read back from and the "flash_<variant>" key in the
    // camera state.
    const char* variant;
};

TEST(UploadLab, EachVariantStoresTheImage) {
    SKIP_WITHOUT_LAB();
    const ImageCase cases[] = {
        {"vx1200_1_2.srec", 1025, "srec"},  // three data commands, the last one byte
        {"vx1200_1_2.bin", 1024, "bin"},    // exactly two data commands
        {"VX1200_1_3.GE2", 3000, "bin"},    // the bin loader serves .ge2 too, in any case
    };
    Lab lab(kCamera);
    for (const ImageCase& c : cases) {
        // The seed is the size cut to eight bits: 1025 gives 1, 1024 gives 0, 3000 gives 184.
        const auto seed = static_cast<uint8_t>(c.size);
        auto image = std::string(c.variant) == "srec" ? labtest::srecFile(c.size, seed) : pattern(c.size, seed);
        auto r = upload(lab, writeFile(lab, c.name, image));
        EXPECT_EQ(r.exitCode, 0) << c.name;
        EXPECT_EQ(r.out, tail(std::string("programming ") + c.name + "\ndone\n")) << r.err;
        EXPECT_EQ(lab.flashImage("cam", c.variant), image) << c.name;
        // Besides the stored bytes, the loader's state for that variant must report completion.
        EXPECT_NE(lab.state("cam").at(std::string("flash_") + c.variant).find("complete"), std::string::npos);
    }
    // 1025 bytes went as three data commands (the loader itself refuses any data request that is not
    // 536 bytes long). An empty image is refused before anything is sent (FileCheckLabTest).
    EXPECT_EQ(labtest::logLines(lab, "cam", {"\"channel\":\"flash-srec\"", "\"cmd\":\"data\""}).size(), 3u);
}

TEST(UploadLab, PofImageLengthComesFromTheFile) {
    SKIP_WITHOUT_LAB();
    Lab lab(kCamera);
    // First 0xFF at offset 10; 21 bytes later the length in bits, 0x400: an image of 138 bytes.
    auto file = pattern(400, 3);
    file[10] = 0xFF;
    // 31 is 10 + 21; the four bytes read least significant first give 0x400 bits, 128 bytes, and
    // 10 + 128 = 138, the prefix checked below.
    file[31] = 0x00; file[32] = 0x04; file[33] = 0x00; file[34] = 0x00;
    auto r = upload(lab, writeFile(lab, "vx1200_2.pof", file));
    EXPECT_EQ(r.out, tail("programming vx1200_2.pof\ndone\n")) << r.err;
    EXPECT_EQ(lab.flashImage("cam", "pof"), std::vector<uint8_t>(file.begin(), file.begin() + 138));

    // Without any 0xFF there is no image: nothing is sent and no message follows.
    const size_t pofLines = labtest::logLines(lab, "cam", {"\"channel\":\"flash-pof\""}).size();
    auto none = upload(lab, writeFile(lab, "vx1200_3.pof", pattern(100, 1)));
    // The result line is missing, yet the ENTER request still follows; the reason goes to standard
    // error.
    EXPECT_EQ(none.out, tail("programming vx1200_3.pof\n"));
    EXPECT_NE(none.err.find("vx1200_3.pof: no byte 0xFF"), std::string::npos) << none.err;
    EXPECT_EQ(labtest::logLines(lab, "cam", {"\"channel\":\"flash-pof\""}).size(), pofLines);
}

TEST(UploadLab, LostRepliesAreRecoveredByTheTries) {
    SKIP_WITHOUT_LAB();
    // The emulated camera drops about three in ten flash replies; a 5000-byte image needs enough
    // commands that some drop is near certain, and the last check proves one happened.
    Lab lab(kCamera + "fault.flash_drop = 0.3\n");
    auto image = pattern(5000, 9);
    auto r = upload(lab, writeFile(lab, "vx1200_4.bin", image));
    EXPECT_EQ(r.out, tail("programming vx1200_4.bin\ndone\n")) << r.err;
    EXPECT_EQ(lab.flashImage("cam", "bin"), image);
    EXPECT_GT(labtest::logLines(lab, "cam", {"reply-dropped"}).size(), 0u);
}

TEST(UploadLab, CompatibilityAndFileChecks) {
    SKIP_WITHOUT_LAB();
    Lab lab(kCamera);
    std::string other = writeFile(lab, "vx2500_1.srec", labtest::srecFile(600, 1));
    EXPECT_EQ(upload(lab, other).out, tail("programming vx2500_1.srec\nnot compatible\n"));
    // The prefix matches every flash channel, so no loader of any variant was contacted.
    EXPECT_EQ(labtest::logLines(lab, "cam", {"\"channel\":\"flash"}).size(), 0u) << "nothing may reach the loader";
    // Forced, the file of another camera is written.
    EXPECT_EQ(upload(lab, other, {"-f"}).out, "forced flash mode\n\n" + tail("programming vx2500_1.srec\ndone\n"));
    EXPECT_EQ(lab.flashImage("cam", "srec"), labtest::srecFile(600, 1));

    // An extension no loader handles is rejected as invalid, not as incompatible.
    EXPECT_EQ(upload(lab, writeFile(lab, "vx1200.txt", {1, 2})).out, tail("programming vx1200.txt\ninvalid file\n"));
    // This path is never written.
    EXPECT_EQ(upload(lab, lab.stateDir() + "/fw/vx1200_9.srec").out, tail("programming vx1200_9.srec\nfile not found\n"));
}

TEST(UploadLab, ReplyPortAlreadyTaken) {
    SKIP_WITHOUT_LAB();
    Lab lab(kCamera);
    std::string path = writeFile(lab, "vx1200_5.srec", labtest::srecFile(100, 2));
    lab.inHostNamespace([&] {
        platform::UdpSocket squatter = platform::UdpSocket::open();
        // Occupies UDP port 8705 in the host namespace while the upload runs, so the program
        // cannot bind its reply socket there.
        ASSERT_TRUE(squatter.bind(0, 8705));
        auto r = upload(lab, path);
        EXPECT_EQ(r.out, tail("programming vx1200_5.srec\nconnect failed\n"));
        EXPECT_NE(r.err.find("bind() failed"), std::string::npos) << r.err;
    });
}

TEST(UploadLab, DescriptorFileUpToItsLimit) {
    SKIP_WITHOUT_LAB();
    Lab lab(kCamera);
    // A whole XML document of exactly the limit.
    const std::string limit = "<a>" + std::string(262144 - 7, 'a') + "</a>";
    std::vector<uint8_t> xml(limit.begin(), limit.end());
    auto r = upload(lab, writeFile(lab, "vx1200_6.xml", xml));
    EXPECT_EQ(r.out, tail("programming vx1200_6.xml\ndone\n")) << r.err;
    EXPECT_EQ(lab.readMemory("cam", 0x10000, 262144), xml);
    // The descriptor's URL records the file name, then the load address 0x10000 and the length
    // 262144 written in hex, 40000.
    EXPECT_EQ(lab.state("cam").at("first_url"), "Local:vx1200_6.xml;10000;40000");

    size_t before = lab.commandLog("cam").size();
    // One byte over the limit, 262145 bytes, must be refused ("file to large" as the program
    // spells it) without any memory write after the recorded log position.
    xml.push_back('b');
    EXPECT_EQ(upload(lab, writeFile(lab, "vx1200_7.xml", xml)).out, tail("programming vx1200_7.xml\nfile to large\n"));
    EXPECT_EQ(labtest::logLines(lab, "cam", {"\"cmd\":\"WRITEMEM\""}, before).size(), 0u);
}

TEST(UploadLab, DescriptorFileThatCannotBeReadWholeLeavesTheCameraUntouched) {
    SKIP_WITHOUT_LAB();
    // A file whose size says 4096 bytes but that gives 18: the read fails part-way.
    if (!std::filesystem::exists("/sys/class/net/lo/address")) GTEST_SKIP() << "no sysfs file to read";
    Lab lab(kCamera);
    std::filesystem::create_directories(lab.stateDir() + "/fw");
    const std::string path = lab.stateDir() + "/fw/vx1200_9.xml";
    std::filesystem::create_symlink("/sys/class/net/lo/address", path);
    // Taken before the upload to prove the failed read left the camera's URL unchanged.
    const std::string before = lab.state("cam").at("first_url");
    EXPECT_EQ(upload(lab, path).out, tail("programming vx1200_9.xml\nfile not found\n"));
    EXPECT_EQ(labtest::logLines(lab, "cam", {"\"0xA408\""}).size(), 0u) << "0xA408 untouched";
    EXPECT_EQ(labtest::logLines(lab, "cam", {"\"cmd\":\"WRITEMEM\""}).size(), 0u);
    EXPECT_EQ(lab.state("cam").at("first_url"), before);
}

TEST(UploadLab, MissingLibrary) {
    SKIP_WITHOUT_LAB();
    Lab lab(kCamera);
    std::string dir = lab.stateDir() + "/alone";
    std::filesystem::create_directories(dir);
    // The binary is copied alone into an empty folder, so whatever it loads from beside itself is
    // absent there.
    std::filesystem::copy_file(vexo::lab::binary("vexolift"), dir + "/vexolift");
    std::string path = writeFile(lab, "vx1200_8.xml", {'<', '>'});
    auto r = lab.run({dir + "/vexolift", "-d", "-s", "-u" + path, "-d"}, "1\n\n", std::chrono::seconds(30), dir);
    // Exit code 255 and no ENTER request: the program stops right after reporting "TL missing".
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_NE(r.out.find("> programming vx1200_8.xml\nTL missing\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("press ENTER"), std::string::npos);
}

}  // namespace
