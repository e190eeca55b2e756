// What a procedure reaches beyond itself, and the only way it reaches a camera: the camera list and its
// discovery, a session on a camera, the flash loaders, the address forcing with its echo probes and random
// draws, the probe of a camera without a session, a clock and a sleep. The program hands the procedures the
// network's (NetworkSurroundings.h); a test hands them a scripted one, so that each procedure's steps, its
// errors and its waits are tested without a network and without waiting.
#pragma once

#include "device/CameraContainer.h"
#include "flash/Programmer.h"
#include "procedures/History.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The descriptor file as a camera's First URL text announces it, and the bytes read from where it lies.
struct DescriptorFile {
    std::string fileName;
    uint32_t address = 0;
    int announcedLength = 0;         // as announced; a camera may announce anything, negative values included
    std::vector<uint8_t> content;    // the announced length padded to whole words, or less after a failed read
};

// An open control session on one camera; destroying it ends the session (the privilege is given back and
// the transport library released). Register and memory accesses return the camera's status: 0, its GVCP
// status, or the library's negative code when no usable answer came; CameraResult::SessionEnded once a
// discovery ended the session.
class CameraSession {
public:
    virtual ~CameraSession() = default;

    virtual int readRegister(uint32_t address, uint32_t& value) = 0;
    virtual int writeRegister(uint32_t address, uint32_t value) = 0;
    virtual int readMemory(uint32_t address, std::span<uint8_t> destination) = 0;
    virtual int writeMemory(uint32_t address, std::span<const uint8_t> source) = 0;

    // The firmware name the camera reports; its model name when it reports none.
    virtual std::string firmwareName() = 0;
    // Reads the First URL text and the file it points to: 0, the status of the access that failed (the
    // file then holds what was read before it), or CameraResult::DescriptorLengthInvalid for a length no
    // camera memory holds.
    virtual int readDescriptorFile(DescriptorFile& file) = 0;
    // Writes the file at path into the camera's memory with the location text that announces it under
    // announcedName: 0; -10 the file cannot be read whole; -11 it is too large; -2 or -3 the camera
    // refused the location text or the file (-2) or the final descriptor-update write (-3).
    virtual int writeDescriptorFile(const std::string& path, const std::string& announcedName) = 0;
};

// What opening a session came to: the session, or the open's result code (Camera::open's codes).
struct OpenedSession {
    std::unique_ptr<CameraSession> session;
    int status = 0;

    explicit operator bool() const { return session != nullptr; }
    CameraSession* operator->() const { return session.get(); }
    // Ends the session now rather than at the end of the scope.
    void close() { session.reset(); }
};

// The ICMP echo the free-address search probes with, held for one search.
class EchoProbe {
public:
    virtual ~EchoProbe() = default;
    // True when the address (host byte order) answered this echo within the time-out.
    virtual bool echo(uint32_t address, uint32_t timeoutMilliseconds) = 0;
};

// What cameras upgraded side by side take turns at, one camera at a time.
enum class TurnKind {
    PowerCycle,  // a person at the camera's power switch; the turn lasts as long as its hold
    // While the camera may lose its identity: from the check for cameras without one, through the restart
    // that may take an erasing image stored earlier, and from the ".pof" upload on, until its upgrade ends.
    // The surroundings keep this turn themselves (the hold is empty): they end it early once the camera
    // shows its identity before its ".pof".
    EraseWindow,
};
// A turn, held until the object goes; an empty one where there is nobody to take turns with.
using TurnHold = std::shared_ptr<void>;

class Surroundings;
// How cameras are upgraded side by side, each in surroundings of its own.
struct SideBySide {
    // Surroundings for one camera over a camera list of its own, which only its own discoveries change.
    std::function<std::unique_ptr<Surroundings>(CameraContainer& list)> forCamera;
    // One discovery pass, collected only.
    std::function<DiscoveryPass()> collect;
};

class Surroundings {
public:
    virtual ~Surroundings() = default;

    // A discovery pass: afterwards the list may hold other objects than before, for the same cameras. It
    // ends every session still open first (a pass may destroy a camera); their accesses then answer
    // CameraResult::SessionEnded.
    virtual void discover() = 0;
    virtual const CameraVector& cameras() = 0;
    // How many network adapters the last discovery pass searched.
    virtual int adaptersSearched() = 0;

    // A control session on the camera with a new binding of the transport library. Throws the binding's
    // exception when the library cannot be loaded.
    virtual OpenedSession open(Camera* camera) = 0;

    // Without a session: whether the camera still answers at its address.
    virtual ProbeAnswer probe(Camera* camera, uint32_t timeoutMilliseconds) = 0;
    // FORCEIP (host byte order): 0 when acknowledged; the camera object then carries the new address.
    virtual int forceIP(Camera* camera, uint32_t address, uint32_t mask, uint32_t gateway) = 0;
    // The echo facility for one search; throws the echo probe's int codes when the system has none.
    virtual std::unique_ptr<EchoProbe> openEchoProbe() = 0;
    // A pseudo-random value from 0 to 2^31 - 1, for the free-address search.
    virtual uint32_t randomDraw() = 0;
    // An image to the camera's flash loader at the address (host byte order), without a session: the
    // result of programSrec, programPof or programBin.
    virtual int programImage(ImageLoader loader, uint32_t address, const std::string& path) = 0;

    // Microseconds on a clock that never jumps.
    virtual int64_t clock() = 0;
    // The time of day: seconds since 1970-01-01 UTC, for the history.
    virtual int64_t utcSeconds() = 0;
    // Where the history of the actions that write to a camera goes (History.h).
    virtual HistorySink& history() = 0;
    virtual void sleep(uint32_t milliseconds) = 0;

    // Waits for this camera's turn, where other cameras are served at the same time.
    virtual TurnHold takeTurn(TurnKind) { return nullptr; }
    // Whether and how these surroundings serve several cameras at once; nothing where they cannot.
    virtual std::optional<SideBySide> sideBySide() { return std::nullopt; }
};

// Waits of the procedures sleep through the surroundings: the sleeper for a WaitDisplay, and one wait
// shown on the console's status line (what we wait for and the seconds spent).
std::function<void(uint32_t milliseconds)> sleeperOf(Surroundings& around);
void waitShown(Surroundings& around, const std::string& what, uint32_t milliseconds);

// The first camera of the list that the rule takes. Each caller keeps its own rule (a reboot also
// accepts the placeholder MAC text, a fleet member is found by its MAC alone, ...).
Camera* firstCameraWhere(const CameraVector& cameras, const std::function<bool(Camera*)>& rule);
