// "-m" side by side through scripted surroundings, one per camera, without a network and without waiting: each
// camera upgraded once with the steps and the printout of a one-at-a-time run, discovery passes never while a
// session of the fleet is open, the erase window and the power cycles one camera at a time; the limit; what the
// fleet's cameras share, on its own.
#include "procedures/FleetCommons.h"
#include "procedures/FleetSchedule.h"

#include "CameraAck.h"
#include "ProcedureRun.h"
#include "ScriptedSurroundings.h"
#include "device/CameraRegisters.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testsupport::ScriptedSurroundings;
using testsupport::SeenCamera;

size_t count(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

TEST(SideBySideLimit, AllCamerasUpToSixteenUnlessTheVariableSaysOtherwise) {
    struct Case {
        std::optional<std::string> setting;
        size_t cameras, limit;
        bool complaint;
    };
    const Case cases[] = {
        {std::nullopt, 4, 4, false}, {std::nullopt, 40, 16, false}, {std::nullopt, 0, 1, false},
        {"1", 4, 1, false},          {"3", 4, 3, false},            {"99", 40, 16, false},
        {"0", 4, 4, true},           {"two", 4, 4, true},           {"", 4, 4, true},
        {"-2", 4, 4, true},          {"99999999999", 4, 4, true},
    };
    for (const Case& c : cases) {
        std::string complaint;
        EXPECT_EQ(sideBySideLimit(c.setting, c.cameras, complaint), c.limit) << c.setting.value_or("(unset)");
        EXPECT_EQ(!complaint.empty(), c.complaint) << complaint;
    }
}

// The network of the fleet: the cameras every pass finds, every camera's steps in the order they happened
// ("N entry", N the camera's block), and whether a pass ever ran while a session of the fleet was open.
struct World {
    std::mutex mutex;
    std::vector<SeenCamera> cameras;
    std::vector<std::string> events;
    int openSessions = 0;
    int passes = 0;
    bool passDuringSession = false;

    void record(size_t camera, const std::string& entry) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::to_string(camera) + " " + entry);
        if (entry.rfind("open ", 0) == 0 && entry.find(" fails") == std::string::npos) ++openSessions;
        if (entry == "close") --openSessions;
    }
    DiscoveryPass collect() {
        std::lock_guard<std::mutex> lock(mutex);
        ++passes;
        if (openSessions != 0) passDuringSession = true;
        DiscoveryPass pass;
        for (const SeenCamera& seen : cameras)
            pass.answers.push_back({testsupport::discoveryAck(seen.model, seen.mac, seen.address, 0xFFFFFF00, seen.serial),
                                    testsupport::kAdapter, testsupport::kAdapterMask});
        return pass;
    }
    // The entries of the camera with the MAC text that begin with the prefix, in order. Each camera's
    // surroundings log under a number of their own, and the first thing they do is open their camera.
    std::vector<std::string> of(const std::string& mac, const std::string& prefix) {
        std::string mark;
        for (const std::string& event : events)
            if (event.find(" open " + mac) != std::string::npos) {
                mark = event.substr(0, event.find(' ') + 1);
                break;
            }
        std::vector<std::string> found;
        for (const std::string& event : events)
            if (!mark.empty() && event.rfind(mark + prefix, 0) == 0) found.push_back(event.substr(mark.size()));
        return found;
    }
    // Each camera's first and last entry.
    std::map<std::string, std::pair<size_t, size_t>> spans() {
        std::map<std::string, std::pair<size_t, size_t>> found;
        for (size_t i = 0; i < events.size(); ++i) {
            const std::string camera = events[i].substr(0, events[i].find(' '));
            if (found.count(camera) == 0) found[camera] = {i, i};
            found[camera].second = i;
        }
        return found;
    }
};

struct FleetSchedule : ::testing::Test {
    testsupport::WorkingFolder folder;
    World world;
    std::vector<FleetMember> seen;
    std::vector<size_t> members;
    // How each camera's surroundings are set up.
    std::function<void(ScriptedSurroundings&)> setUpCamera = [](ScriptedSurroundings& around) {
        around.registers = {{kRegFeatureFlags, kFeatureRebootCapabilityReadable}, {kRegRebootCapability, kRebootsOnCommand}};
    };
    std::string out, err;  // what the fleet printed, in the order printed
    std::vector<std::string> person;

    void addCameras(int count) {
        for (int i = 1; i <= count; ++i) {
            const std::string n = std::to_string(i);
            world.cameras.push_back({"VX1000", "00305300000" + n, 0x0A4D0113u + static_cast<uint32_t>(i), "2100" + n});
            seen.push_back({"VX1000", "00305300000" + n, "2100" + n, false});
            members.push_back(members.size());
        }
    }
    void files(std::initializer_list<const char*> names) {
        for (const char* name : names) testsupport::writeSoundFile(fs::path("fw") / name);
    }
    std::vector<MemberResult> runSideBySide(size_t limit) {
        SideBySide ways;
        std::atomic<size_t> made{0};
        ways.forCamera = [this, &made](CameraContainer&) -> std::unique_ptr<Surroundings> {
            auto around = std::make_unique<ScriptedSurroundings>();
            setUpCamera(*around);
            const size_t camera = made++;
            around->annotate = [this, camera](const std::string& entry) {
                world.record(camera, entry);
                return std::string();
            };
            return around;
        };
        ways.collect = [this] { return world.collect(); };
        OutputBlocks blocks(members.size(), [this](ConsoleStream stream, std::string_view text) {
            std::lock_guard<std::mutex> lock(world.mutex);
            (stream == ConsoleStream::Out ? out : err) += text;
        }, false);
        // The person's instructions come through the same writer at once; kept apart here by their stream.
        return upgradeSideBySide(seen, members, "fw", limit, ways, blocks);
    }
};

TEST_F(FleetSchedule, EachCameraIsUpgradedOnceAndPrintsWhatItPrintsAlone) {
    addCameras(4);
    files({"VX1000_1_2.bin", "VX1000_1_2.xml"});
    const std::vector<MemberResult> results = runSideBySide(4);
    for (const MemberResult& result : results) EXPECT_EQ(result.fate, Fate::Upgraded);
    const std::string fw = std::string("fw") + platform::pathSeparator();
    for (const SeenCamera& camera : world.cameras) {
        SCOPED_TRACE(camera.mac);
        EXPECT_EQ(world.of(camera.mac, "flash"),
                  (std::vector<std::string>{"flash bin " + fw + "VX1000_1_2.bin to " + testsupport::dotted(camera.address)}));
        EXPECT_EQ(world.of(camera.mac, "write descriptor").size(), 1u);
        EXPECT_TRUE(fs::exists("vx1000_" + camera.serial + ".conf"));
    }
    EXPECT_FALSE(world.passDuringSession);

    // The same cameras one at a time, through one pair of surroundings, in a folder of their own.
    const std::string sideBySide = out;
    for (int i = 1; i <= 4; ++i) fs::remove("vx1000_2100" + std::to_string(i) + ".conf");
    ScriptedSurroundings alone;
    setUpCamera(alone);
    for (const SeenCamera& camera : world.cameras) alone.add(camera);
    testsupport::Printed printed;
    testsupport::capturing(printed, [&] { return upgradeModel(alone, "VX1000", "fw"); });
    EXPECT_EQ("discovering VX1000\n" + sideBySide + "\n", printed.out);
}

TEST_F(FleetSchedule, OneCameraAtATimeFromItsPofToTheEndOfItsUpgrade) {
    addCameras(3);
    files({"VX1000_2_13.srec", "VX1000_2_13.pof", "VX1000_2_13.xml"});
    const std::vector<MemberResult> results = runSideBySide(3);
    for (const MemberResult& result : results) EXPECT_EQ(result.fate, Fate::Upgraded);
    // A camera's window: from its ".pof" upload to its last step. No other camera's ".pof" lies in it.
    for (const SeenCamera& camera : world.cameras) EXPECT_EQ(world.of(camera.mac, "flash").size(), 2u) << camera.mac;
    for (const auto& [camera, span] : world.spans()) {
        SCOPED_TRACE(camera);
        size_t from = 0;
        for (size_t i = span.first; i <= span.second; ++i)
            if (world.events[i].rfind(camera + " flash pof", 0) == 0) from = i;
        ASSERT_GT(from, 0u);
        for (size_t i = from + 1; i < span.second; ++i)
            EXPECT_TRUE(world.events[i].find(" flash pof") == std::string::npos) << world.events[i] << " inside the window";
    }
    EXPECT_FALSE(world.passDuringSession);
    for (int i = 1; i <= 3; ++i) EXPECT_FALSE(fs::exists("upgrade-00305300000" + std::to_string(i) + ".txt"));
}

TEST_F(FleetSchedule, PowerCyclesAreAskedForOneCameraAtATimeEachNamed) {
    addCameras(3);
    files({"VX1000_1_2.bin", "VX1000_1_2.xml"});
    // No reboot on command: two power cycles each. An open fails once the power is off.
    setUpCamera = [](ScriptedSurroundings& around) { around.openResults = {0, 0, 0, -3, 0, 0, 0, -3}; };
    const std::vector<MemberResult> results = runSideBySide(3);
    for (const MemberResult& result : results) EXPECT_EQ(result.fate, Fate::Upgraded);
    EXPECT_EQ(count(out, "\ndisconnect device from power\nconnect device to power\n"), 6u)
        << "the lines for the console stay in each camera's block";
    // Each camera's instructions, named, and never another camera's between its disconnect and its connect.
    std::string cycling;
    size_t cycles = 0;
    for (size_t at = 0; (at = err.find('\n', at)) != std::string::npos; ++at) {
        const size_t start = err.rfind('\n', at - 1) == std::string::npos ? 0 : err.rfind('\n', at - 1) + 1;
        const std::string line = err.substr(start, at - start);
        const std::string mac = line.substr(0, 12);
        if (line.find(": disconnect device from power") != std::string::npos) {
            EXPECT_EQ(cycling, "") << "two cameras asked to be power-cycled at once:\n" << err;
            cycling = mac;
            ++cycles;
        } else if (line.find(": connect device to power") != std::string::npos) {
            EXPECT_EQ(cycling, mac);
            cycling.clear();
        }
    }
    EXPECT_EQ(cycles, 6u) << err;
    EXPECT_NE(err.find("003053000002 (10.77.1.21): disconnect device from power\n"), std::string::npos) << err;
}

TEST_F(FleetSchedule, AtMostTheLimitAtOnce) {
    for (const size_t limit : {size_t{1}, size_t{2}}) {
        SCOPED_TRACE(limit);
        world.events.clear();
        seen.clear();
        members.clear();
        world.cameras.clear();
        for (const auto& entry : fs::directory_iterator(".")) if (entry.path().extension() == ".conf") fs::remove(entry.path());
        addCameras(4);
        files({"VX1000_1_2.bin", "VX1000_1_2.xml"});
        const std::vector<MemberResult> results = runSideBySide(limit);
        for (const MemberResult& result : results) EXPECT_EQ(result.fate, Fate::Upgraded);
        // A camera is at work from its first step to its last; never more of them at once than the limit.
        const auto spans = world.spans();
        EXPECT_EQ(spans.size(), 4u);
        for (size_t i = 0; i < world.events.size(); ++i) {
            size_t atWork = 0;
            for (const auto& [camera, span] : spans) atWork += span.first <= i && i <= span.second;
            EXPECT_LE(atWork, limit) << "at " << world.events[i];
        }
    }
}

TEST(FleetCommons, PassesAreSharedAndTurnsAreOneCameraAtATime) {
    int collected = 0;
    FleetCommons commons([&collected] {
        DiscoveryPass pass;
        pass.failure = ++collected;
        return pass;
    });
    EXPECT_EQ(collected, 1) << "the fleet's first pass";
    EXPECT_EQ(commons.latestPass()->failure, 1);
    EXPECT_EQ(commons.freshPass()->failure, 2);
    EXPECT_EQ(collected, 2);

    TurnHold first = commons.takeTurn(TurnKind::EraseWindow, 0);
    EXPECT_TRUE(first);
    EXPECT_EQ(commons.eraseWindowHolder(), std::optional<size_t>(0));
    EXPECT_FALSE(commons.takeTurn(TurnKind::EraseWindow, 0)) << "a camera that has the turn waits for nobody";
    TurnHold power = commons.takeTurn(TurnKind::PowerCycle, 1);
    EXPECT_TRUE(power) << "another kind of turn is another queue";
    first.reset();
    EXPECT_EQ(commons.eraseWindowHolder(), std::nullopt);

    // Cameras that open and close sessions while others ask for passes: no pass ever sees one open, and every
    // camera that waits for its turn gets it alone.
    std::atomic<int> open{0}, inWindow{0};
    std::atomic<bool> overlap{false}, passInSession{false};
    FleetCommons busy([&] {
        if (open != 0) passInSession = true;
        return DiscoveryPass{};
    });
    std::vector<std::thread> cameras;
    for (size_t c = 0; c < 4; ++c)
        cameras.emplace_back([&, c] {
            for (int round = 0; round < 200; ++round) {
                busy.sessionOpening(c);
                ++open;
                --open;
                busy.sessionEnded(c);
                if (static_cast<size_t>(round % 10) == c) busy.freshPass();
                if (static_cast<size_t>(round % 50) == c) {
                    TurnHold turn = busy.takeTurn(TurnKind::EraseWindow, c);
                    if (++inWindow > 1) overlap = true;
                    busy.freshPass();
                    --inWindow;
                }
            }
        });
    for (std::thread& camera : cameras) camera.join();
    EXPECT_FALSE(passInSession);
    EXPECT_FALSE(overlap);
}

}  // namespace
