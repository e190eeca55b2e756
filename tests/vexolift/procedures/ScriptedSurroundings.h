// Surroundings without a network: cameras built from acknowledges, each discovery handing out new objects
// (as a restart can), answers from a script, a clock that moves only when the procedure sleeps or waits,
// and a log of every call in order.
#pragma once

#include "CameraAck.h"
#include "device/CameraContainer.h"
#include "procedures/Surroundings.h"

#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct SeenCamera {
    std::string model, mac;
    uint32_t address;
};

class ScriptedSurroundings final : public Surroundings {
public:
    std::vector<std::string> log;
    std::map<uint32_t, uint32_t> registers;
    std::deque<int> openResults;             // then 0
    std::string probeAnswers = "N";          // S same, O other, N none, F failed; the last one repeats
    std::deque<std::vector<SeenCamera>> discoveries;  // what each discovery finds; the last one repeats
    int64_t now = 0;

    Camera* add(const SeenCamera& seen) {
        auto* camera = new Camera(discoveryAck(seen.model, seen.mac, seen.address), 0x0A4D0101, 0xFFFFFF00);
        list_.append(camera);
        return camera;
    }

    void discover() override {
        log.push_back("discover");
        // A restart ends the old objects: the procedure must hold on to none of them.
        while (list_.size() > 0) list_.remove(list_.size() - 1);
        if (discoveries.empty()) return;
        for (const SeenCamera& seen : discoveries.front()) add(seen);
        if (discoveries.size() > 1) discoveries.pop_front();
    }
    const CameraVector& cameras() override { return list_; }
    int open(Camera* camera) override {
        const int result = openResults.empty() ? 0 : openResults.front();
        if (!openResults.empty()) openResults.pop_front();
        log.push_back(std::string("open ") + camera->getMACAddress() + (result == 0 ? "" : " fails"));
        return result;
    }
    void close(Camera*) override { log.push_back("close"); }
    int readRegister(Camera*, uint32_t address, uint32_t& value) override {
        log.push_back(hex("read ", address));
        const auto found = registers.find(address);
        if (found == registers.end()) return -1;
        value = found->second;
        return 0;
    }
    int writeRegister(Camera*, uint32_t address, uint32_t value) override {
        log.push_back(hex("write ", address) + hex("=", value));
        return 0;
    }
    ProbeAnswer probe(Camera*, uint32_t timeoutMilliseconds) override {
        const char answer = probeAnswers[std::min(probes_++, probeAnswers.size() - 1)];
        log.push_back(std::string("probe ") + answer);
        now += answer == 'N' ? int64_t{timeoutMilliseconds} * 1000 : 1000;
        switch (answer) {
            case 'S': return ProbeAnswer::Same;
            case 'O': return ProbeAnswer::Other;
            case 'F': return ProbeAnswer::Failed;
            default: return ProbeAnswer::None;
        }
    }
    int forceIP(Camera* camera, uint32_t address, uint32_t, uint32_t) override {
        log.push_back(std::string("force ") + camera->getMACAddress() + hex(" ", address));
        return 0;
    }
    int64_t clock() override { return now; }
    void sleep(uint32_t milliseconds) override { now += int64_t{milliseconds} * 1000; }

    // The log without the probes, which come in runs whose length the probe tests pin down.
    std::vector<std::string> steps() const {
        std::vector<std::string> out;
        for (const std::string& entry : log)
            if (entry.rfind("probe", 0) != 0) out.push_back(entry);
        return out;
    }

private:
    static std::string hex(const char* prefix, uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", value);
        return prefix + std::string(text);
    }
    CameraVector list_;
    size_t probes_ = 0;
};

}  // namespace testsupport
