// What the cameras of a fleet upgraded side by side share: the discovery passes, which run one at a time and
// never while one of their sessions is open, and the things only one camera at a time may do.
#pragma once

#include "procedures/Surroundings.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

class FleetCommons {
public:
    // collect: one discovery pass on the network (collectDiscoveryAnswers in the program).
    explicit FleetCommons(std::function<DiscoveryPass()> collect);

    // The pass taken last (the first one is taken here, at construction).
    std::shared_ptr<const DiscoveryPass> latestPass();
    // A pass that starts after this call: run by us when nobody runs one, else joined. Passes run one at
    // a time and only while no session of the fleet is open: a pass must not see a camera in session.
    std::shared_ptr<const DiscoveryPass> freshPass();

    // A camera's session opens (waiting while a pass runs or is waited for) and ends. A camera that has a
    // session open opens another without waiting: it waits for no pass while it holds one.
    void sessionOpening(size_t camera);
    void sessionEnded(size_t camera);

    // The camera's turn at the thing, waiting for the camera that has it now; held until the hold goes.
    // A camera that has the turn already gets an empty hold.
    TurnHold takeTurn(TurnKind kind, size_t camera);
    // The camera that has the erase window now (it may lose its identity), if any.
    std::optional<size_t> eraseWindowHolder();

private:
    void release(TurnKind kind);

    std::function<DiscoveryPass()> collect_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<const DiscoveryPass> latest_;
    uint64_t started_ = 0, completed_ = 0;
    bool running_ = false;
    int passWaiters_ = 0;
    int openSessions_ = 0;
    std::map<size_t, int> sessionsOf_;
    std::map<TurnKind, size_t> turns_;
};

// The surroundings of one camera of the fleet: its own camera list, filled from the fleet's shared passes;
// sessions, uploads and power cycles through the surroundings it is given, taking turns with the others.
class FleetMemberSurroundings final : public Surroundings {
public:
    FleetMemberSurroundings(FleetCommons& commons, size_t camera, Surroundings& inner, CameraContainer& list);
    ~FleetMemberSurroundings() override;

    // The list from the fleet's last pass, without a new one.
    void takeLatestPass();

    void discover() override;
    const CameraVector& cameras() override { return list_.cameras; }
    OpenedSession open(Camera* camera) override;
    ProbeAnswer probe(Camera* camera, uint32_t timeoutMilliseconds) override { return inner_.probe(camera, timeoutMilliseconds); }
    int forceIP(Camera* camera, uint32_t address, uint32_t mask, uint32_t gateway) override {
        return inner_.forceIP(camera, address, mask, gateway);
    }
    std::unique_ptr<EchoProbe> openEchoProbe() override { return inner_.openEchoProbe(); }
    uint32_t randomDraw() override { return inner_.randomDraw(); }
    int programImage(ImageLoader loader, uint32_t address, const std::string& path) override;
    int64_t clock() override { return inner_.clock(); }
    void sleep(uint32_t milliseconds) override { inner_.sleep(milliseconds); }
    TurnHold takeTurn(TurnKind kind) override;
    int adaptersSearched() override { return list_.adaptersSearched; }
    int64_t utcSeconds() override { return inner_.utcSeconds(); }
    // One history for the fleet: its writer takes lines from several threads.
    HistorySink& history() override { return inner_.history(); }

    class Session;

private:
    void endSessions();

    FleetCommons& commons_;
    size_t camera_;
    Surroundings& inner_;
    CameraContainer& list_;
    std::set<Session*> sessions_;
    TurnHold eraseWindow_;     // while the camera may lose its identity
    bool pofStarted_ = false;  // from then on it may, until its upgrade ends
};
