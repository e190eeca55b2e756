// The example program for the library's users, run against a camsim camera that streams like a GigE Vision camera.
#include "Lab.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

using namespace std::chrono_literals;
using vexo::lab::Lab;

namespace {

// A camera that streams the way GigE Vision clients expect.
const char* const kGenicamCamera = R"([camera]
name = cam1
ip = 10.77.1.20
genicam = 1
width = 64
height = 48
frame_interval_ms = 20
)";

TEST(ExampleLab, GrabFramesWritesTheLastCamsimFrameAsPgm) {
    if (!Lab::available()) GTEST_SKIP() << "no lab here";
    Lab lab(kGenicamCamera);
    const std::string image = lab.stateDir() + "/last.pgm";
    const auto r = lab.run({vexo::lab::binary("grab_frames"), "10.77.1.20", "10.77.1.1", "5", image}, "", 60s);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("5 frames of 64x48"), std::string::npos) << r.out;

    std::ifstream in(image, std::ios::binary);
    const std::string pgm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string header = "P5\n64 48\n255\n";
    ASSERT_EQ(pgm.size(), header.size() + 64 * 48);
    EXPECT_EQ(pgm.substr(0, header.size()), header);
    // camsim's image: byte o of block b is (b + o) mod 256.
    const auto first = static_cast<unsigned char>(pgm[header.size()]);
    size_t wrong = 0;
    for (size_t o = 0; o < 64 * 48; ++o)
        if (static_cast<unsigned char>(pgm[header.size() + o]) != static_cast<unsigned char>(first + o)) ++wrong;
    EXPECT_EQ(wrong, 0u);

    // The camera streamed until the example stopped the acquisition.
    size_t starts = 0, stops = 0;
    for (const std::string& line : lab.commandLog("cam1")) {
        starts += line.find("\"event\":\"stream-start\"") != std::string::npos;
        stops += line.find("\"event\":\"acquisition-stop\"") != std::string::npos;
    }
    EXPECT_EQ(starts, 1u);
    EXPECT_EQ(stops, 1u);
}

// An independent GigE Vision client (Aravis, from Debian's archive) acquires from the same camera, so camsim's
// descriptor, stream channel registers and GVSP are what such clients expect, not only what we expect.
TEST(ExampleLab, IndependentClientAcquiresFromCamsim) {
    if (!Lab::available()) GTEST_SKIP() << "no lab here";
    Lab lab(kGenicamCamera);
    const auto r = lab.run({"/usr/bin/python3", VEXO_ARAVIS_SCRIPT, "10.77.1.20", "5"}, "", 60s);
    if (r.exitCode == 77) GTEST_SKIP() << r.out;
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("5 good frames, 0 wrong"), std::string::npos) << r.out;
}

}  // namespace
