// The procedures' surroundings on the network: the front end's camera list, sessions through the library
// it names, the flash loaders, FORCEIP and ICMP echo, the system's random source, clock and sleep, and the
// history file in the working folder.
#pragma once

#include "procedures/Surroundings.h"

#include <set>

class NetworkSession;

// It must outlive the sessions it opens.
class NetworkSurroundings : public Surroundings {
public:
    NetworkSurroundings(CameraContainer& list, const char* libraryName) : list_(list), libraryName_(libraryName) {}
    ~NetworkSurroundings() override;

    void discover() override;
    const CameraVector& cameras() override;
    int adaptersSearched() override;
    OpenedSession open(Camera* camera) override;
    ProbeAnswer probe(Camera* camera, uint32_t timeoutMilliseconds) override;
    int forceIP(Camera* camera, uint32_t address, uint32_t mask, uint32_t gateway) override;
    std::unique_ptr<EchoProbe> openEchoProbe() override;
    uint32_t randomDraw() override;
    int programImage(ImageLoader loader, uint32_t address, const std::string& path) override;
    int64_t clock() override;
    int64_t utcSeconds() override;
    HistorySink& history() override { return history_; }
    void sleep(uint32_t milliseconds) override;
    std::optional<SideBySide> sideBySide() override;

private:
    CameraContainer& list_;
    const char* libraryName_;
    std::set<NetworkSession*> sessions_;  // open now; a discovery ends them
    HistoryFile history_{kHistoryFileName};  // in the working folder
};
