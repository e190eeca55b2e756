// Shared pieces of the camera lab tests: configurations, log queries, a raw GVCP client, and the folders
// and runs of the upgrade tests.
#pragma once

#include "device/CameraRegisters.h"
#include "procedures/Calibration.h"
#include "platform/ByteOrder.h"
#include "Lab.h"
#include "SrecordFile.h"
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace labtest {

// One camera block of a camsim configuration.
inline std::string camera(const std::string& name, const std::string& mac, const std::string& ip, const std::string& model,
                          const std::string& extra = "") {
    return "[camera]\nname = " + name + "\nmac = " + mac + "\nip = " + ip +
           "\nmask = 255.255.255.0\nmodel = " + model + "\nreboot_ms = 1000\nprogramming_ms = 300\n" + extra + "\n";
}

// Log lines of one camera that contain every one of the given fragments.
inline std::vector<std::string> logLines(const vexo::lab::Lab& lab, const std::string& camera,
                                         const std::vector<std::string>& fragments, size_t from = 0) {
    std::vector<std::string> out;
    for (const std::string& line : lab.commandLog(camera, from)) {
        bool all = true;
        for (const std::string& f : fragments) all = all && line.find(f) != std::string::npos;
        if (all) out.push_back(line);
    }
    return out;
}

// Image bytes that never hold 0xFF (the .pof marker), different for each seed.
inline std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + seed) % 251);
    return bytes;
}

// A whole ".srec" file of exactly `size` bytes (at least 32), different for each seed: the program sends no
// other.
inline std::vector<uint8_t> srecFile(size_t size, uint8_t seed) { return testfiles::srecordFile(size, seed); }

// A ".pof" file that is its own image: the marker at 10, the bit count of the rest 21 bytes after it.
inline std::vector<uint8_t> pofFile(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes = pattern(size, seed);
    bytes[10] = 0xFF;
    const uint32_t bits = static_cast<uint32_t>((size - 10) * 8);
    for (int i = 0; i < 4; ++i) bytes[31 + i] = static_cast<uint8_t>(bits >> (8 * i));
    return bytes;
}

inline std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The 784 bytes of a calibration file as the camera holds them, read through camsim's own control channel.
inline std::vector<uint8_t> recordFromCamsim(const vexo::lab::Lab& lab, const std::string& name) {
    std::vector<uint8_t> record(kCalibrationFileSize, 0);
    for (const CalibrationField& field : kCalibrationSaveOrder) {
        if (field.size == 4) {
            byteorder::storeLE32(record, field.offset, lab.readRegister(name, field.address));
        } else {
            const std::vector<uint8_t> block = lab.readMemory(name, field.address, field.size);
            std::copy(block.begin(), block.end(), record.begin() + field.offset);
        }
    }
    for (int i = 0; i < kCalibrationEntries; ++i)
        byteorder::storeLE32(record, kCalibrationTableOffset + 4 + 8 * static_cast<size_t>(i),
                             lab.readRegister(name, kRegCalibrationTable + 4 * static_cast<uint32_t>(i)));
    return record;
}

// Another host on the lab network takes the camera's control privilege with a raw WRITEREG.
inline void takePrivilegeFromAnotherHost(const vexo::lab::Lab& lab, uint32_t cameraIP) {
    lab.inHostNamespace([&] {
        platform::UdpSocket other = platform::UdpSocket::open();
        ASSERT_TRUE(other.setReceiveTimeout(500));
        uint8_t command[16] = {0x42, 0x01, 0x00, 0x82, 0x00, 0x08, 0x00, 0x01};
        byteorder::storeBE32(command, 8, 0x0A00);
        byteorder::storeBE32(command, 12, 2);  // control access
        other.sendTo(command, {cameraIP, 3956});
        uint8_t answer[64];
        platform::Received r = other.receiveFrom(answer);
        ASSERT_EQ(r.status, platform::ReceiveStatus::Ok);
        ASSERT_EQ(byteorder::loadBE16(answer, 0), 0) << "the other host did not get control";
    });
}

// A technician runs the command again once the camera is up and no longer held by the program that ended.
inline void waitUntilIdle(const vexo::lab::Lab& lab, const std::string& name) {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < until;) {
        const auto state = lab.state(name);
        if (state.at("power") == "on" && state.at("ccp_holder") == "none") return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << name << " did not become idle";
}

inline const std::string kPrompt = "type camera index (0 to discover again, CTRL-C to abort)\n> ";

inline std::vector<uint8_t> text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What the program printed after the selection prompt.
inline std::string afterPrompt(const std::string& out) {
    const size_t at = out.find(kPrompt);
    return at == std::string::npos ? out : out.substr(at + kPrompt.size());
}

// A lab test that runs the real program with a firmware folder and a working folder of its own.
struct UpgradeLab : ::testing::Test {
    void makeFolders(const vexo::lab::Lab& lab) {
        firmware = lab.stateDir() + "/firmware";
        work = lab.stateDir() + "/work";
        std::filesystem::create_directories(firmware);
        std::filesystem::create_directories(work);
    }
    void put(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(firmware + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    vexo::lab::RunResult run(const vexo::lab::Lab& lab, std::vector<std::string> args, const std::string& input = "1\n\n",
                             std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
        args.insert(args.begin(), vexo::lab::binary("vexolift"));
        return lab.run(args, input, timeout, work);
    }
    // Selects the camera with this MAC text (12 digits, as listed) at the prompt: cameras are listed in the
    // order their answers came, which a busy machine can change.
    vexo::lab::RunResult runOn(const vexo::lab::Lab& lab, const std::string& mac, std::vector<std::string> args,
                               const std::string& rest = "\n",
                               std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
        args.insert(args.begin(), vexo::lab::binary("vexolift"));
        auto program = lab.start(args, work);
        if (program->waitForOutput("> ", std::chrono::seconds(30))) {
            const std::string out = program->output();
            const size_t at = out.find(" " + mac + " ");
            const size_t line = out.rfind('\n', at);
            program->sendInput(at == std::string::npos ? "99\n" : out.substr(line + 1, out.find(')', line) - line - 1) + "\n");
            program->sendInput(rest);
        }
        return program->wait(timeout);
    }
    std::string firmware, work;
};

#define SKIP_WITHOUT_LAB()                                                        \
    do {                                                                          \
        if (!vexo::lab::Lab::available()) GTEST_SKIP() << "no lab on this machine"; \
    } while (0)

}  // namespace labtest
