// The test-support library itself: lab options, programs run in the host namespace, the control channel.
#include "Lab.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;
using vexo::lab::Lab;

namespace {
const char* oneCamera = "[camera]\nname = cam1\nip = 10.77.1.20\nreboot_ms = 300\n";
}

TEST(LabSupport, RunsProgramsInTheHostNamespaceWithInputAndExitStatus) {
    if (!Lab::available()) GTEST_SKIP() << "needs root, iproute2 and camsim";
    Lab lab(oneCamera);
    // The script takes both input lines, writes to both output streams and lists eth0's IPv4
    // address, so a single run checks input, both streams, the namespace's adapter and a nonzero
    // exit status.
    auto r = lab.run({"bash", "-c", "read a; read b; echo \"$a+$b\"; echo oops >&2; ip -br -4 addr show eth0; exit 5"},
                     "1\n2\n");
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_FALSE(r.timedOut);
    // Only the first line is compared exactly, because the ip listing follows it in the same
    // output.
    EXPECT_EQ(r.out.substr(0, 4), "1+2\n");
    EXPECT_NE(r.out.find("10.77.1.1/24"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "oops\n");
    // A 300 ms timeout against a 30 s sleep forces the kill path, which must be reported as
    // timedOut.
    auto slow = lab.run({"sleep", "30"}, "", 300ms);
    EXPECT_TRUE(slow.timedOut);
}

TEST(LabSupport, StartedProgramsCanBeAnsweredWhileTheyRun) {
    if (!Lab::available()) GTEST_SKIP() << "needs root, iproute2 and camsim";
    Lab lab(oneCamera);
    // The script prints the prompt and then blocks in read until sendInput supplies the answer.
    auto p = lab.start({"bash", "-c", "echo 'disconnect device from power'; read x; echo \"got $x\"; exit 2"});
    ASSERT_TRUE(p->waitForOutput("disconnect device from power", 10s));
    lab.powerCycle("cam1", 200);
    // powerCycle returns while the camera is still off, so its state is read during the 200 ms
    // outage.
    EXPECT_EQ(lab.state("cam1").at("power"), "rebooting");
    p->sendInput("yes\n");
    auto r = p->wait(10s);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find("got yes"), std::string::npos);
    // The program ends at once without printing, so waitForOutput gives false because of the exit.
    EXPECT_FALSE(lab.start({"true"})->waitForOutput("never", 5s));
}

TEST(LabSupport, TwoAdaptersOnOneSegmentAndABareAdapter) {
    if (!Lab::available()) GTEST_SKIP() << "needs root, iproute2 and camsim";
    vexo::lab::LabOptions options;
    options.adapters = 2;
    options.sameSegment = true;
    options.bareAdapter = true;
    Lab lab(oneCamera, options);
    // The type file shows 1 for an Ethernet device, and grep -c counts inet lines, so eth9 should
    // print 1 and then 0.
    auto r = lab.run({"bash", "-c", "ip -br -4 addr; echo ---; cat /sys/class/net/eth9/type; ip -4 addr show eth9 | grep -c inet"});
    EXPECT_NE(r.out.find("eth1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("10.77.2.1/24"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("---\n1\n0\n"), std::string::npos) << "eth9 is Ethernet, without IPv4: " << r.out;
    // A discovery broadcast from the second adapter reaches the camera, and its answer comes back there.
    std::size_t answer = 0;
    // Only a socket opened on this thread belongs to the lab network; one opened on the test's own
    // thread would not.
    lab.inHostNamespace([&] {
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, "eth1", 4);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        a.sin_port = htons(3956);
        a.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        const unsigned char discovery[8] = {0x42, 0x11, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01};
        ::sendto(fd, discovery, 8, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        pollfd p{fd, POLLIN, 0};
        unsigned char buf[600];
        // Waits at most 1 s; answer stays 0 when nothing arrives, and a failed recv's -1 is
        // clamped to 0.
        if (::poll(&p, 1, 1000) == 1) answer = std::size_t(std::max<ssize_t>(0, ::recv(fd, buf, sizeof buf, 0)));
        ::close(fd);
    });
    EXPECT_EQ(answer, 256u);
}

TEST(LabSupport, ControlChannelRoundTripsAndReportsErrors) {
    if (!Lab::available()) GTEST_SKIP() << "needs root, iproute2 and camsim";
    Lab lab(oneCamera);
    lab.writeRegister("cam1", 0xA800, 0x12345678);
    EXPECT_EQ(lab.readRegister("cam1", 0xA800), 0x12345678u);
    lab.writeMemory("cam1", 0x10000, {1, 2, 3, 4, 5});
    EXPECT_EQ(lab.readMemory("cam1", 0x10000, 5), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(lab.flashImage("cam1", "srec").empty());
    EXPECT_EQ(lab.state("cam1").at("ip"), "10.77.1.20");
    // The address is one camsim refuses, and the failed request must surface as LabError.
    EXPECT_THROW(lab.readRegister("cam1", 0x4444), vexo::lab::LabError);
    EXPECT_THROW(lab.state("nosuchcamera"), vexo::lab::LabError);
    // A configuration camsim rejects must make the constructor throw instead of leaving a
    // half-built lab.
    EXPECT_THROW(Lab("[camera]\ncolour = blue\n"), vexo::lab::LabError);
}
