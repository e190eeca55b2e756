// What a procedure reaches beyond itself: the camera list and its discovery, a camera's session with a
// new binding of the transport library, the probe and the address forcing, a clock and a sleep. The
// program hands the procedures the network's; a test hands them a scripted one, so that the order of a
// procedure's steps is tested without a network.
#pragma once

#include "support/Vectortemplate.h"

#include <cstdint>
#include <functional>

class Camera;
class CameraContainer;
enum class ProbeAnswer;

class Surroundings {
public:
    virtual ~Surroundings() = default;

    // A discovery pass: afterwards the list may hold other objects than before, for the same cameras.
    virtual void discover() = 0;
    virtual const CameraVector& cameras() = 0;
    // A session on the camera with a new binding of the transport library; 0 once it is open. Throws the
    // binding's exception when the library cannot be loaded.
    virtual int open(Camera* camera) = 0;
    virtual void close(Camera* camera) = 0;
    virtual int readRegister(Camera* camera, uint32_t address, uint32_t& value) = 0;
    virtual int writeRegister(Camera* camera, uint32_t address, uint32_t value) = 0;
    // Whether the camera still answers at its address, without a session.
    virtual ProbeAnswer probe(Camera* camera, uint32_t timeoutMilliseconds) = 0;
    virtual int forceIP(Camera* camera, uint32_t address, uint32_t mask, uint32_t gateway) = 0;
    // Microseconds on a clock that never jumps.
    virtual int64_t clock() = 0;
    virtual void sleep(uint32_t milliseconds) = 0;
};

// The network's: the front end's camera list, the library it binds by name, the system's clock.
class NetworkSurroundings final : public Surroundings {
public:
    NetworkSurroundings(CameraContainer& list, const char* libraryName) : list_(list), libraryName_(libraryName) {}

    void discover() override;
    const CameraVector& cameras() override;
    int open(Camera* camera) override;
    void close(Camera* camera) override;
    int readRegister(Camera* camera, uint32_t address, uint32_t& value) override;
    int writeRegister(Camera* camera, uint32_t address, uint32_t value) override;
    ProbeAnswer probe(Camera* camera, uint32_t timeoutMilliseconds) override;
    int forceIP(Camera* camera, uint32_t address, uint32_t mask, uint32_t gateway) override;
    int64_t clock() override;
    void sleep(uint32_t milliseconds) override;

private:
    CameraContainer& list_;
    const char* libraryName_;
};

// The first camera of the list that the rule takes. Each caller keeps its own rule (a reboot also
// accepts the placeholder MAC text, a fleet member is found by its MAC alone, ...).
Camera* firstCameraWhere(const CameraVector& cameras, const std::function<bool(Camera*)>& rule);
