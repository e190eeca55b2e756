// A camera's flash loader played by a thread on loopback: it records every request, rebuilds the
// image from the data requests and answers as the test's script says.
#pragma once

#include "TestConstants.h"
#include "flash/FlashProtocol.h"
#include "platform/Socket.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

enum class LoaderVariant { Srec, Pof, Bin };

using testnet::kLoopback;

// One request as it arrived.
struct ReceivedRequest {
    std::vector<uint8_t> bytes;
    uint32_t command = 0;
    uint32_t sequence = 0;
    // How many command-3 requests came before this one (the first is the end command).
    size_t endCount = 0;
};

// A reply of `status` in the bin loader's layout (12 bytes, status at offset 8).
std::vector<uint8_t> statusReply(int32_t status);

class ScriptedLoader {
public:
    // The reply to one request, or nothing to stay silent.
    using Script = std::function<std::optional<std::vector<uint8_t>>(const ReceivedRequest&)>;

    ScriptedLoader(LoaderVariant variant, Script script);
    ~ScriptedLoader();
    ScriptedLoader(const ScriptedLoader&) = delete;
    ScriptedLoader& operator=(const ScriptedLoader&) = delete;

    bool listening() const { return socket_.isValid(); }
    std::vector<ReceivedRequest> requests() const;
    // The image as the camera would store it: the begin command's length, filled by the data.
    std::vector<uint8_t> image() const;
    // False when a data request left a gap, went back, or was malformed.
    bool dataInOrder() const;

    // A script that answers everything; a bin loader reports status 0 to the end command and
    // the first `busyPolls` polls and 3 afterwards, an srec or pof loader stays silent to the
    // first `busyPolls` polls.
    static Script camera(LoaderVariant variant, size_t busyPolls = 0);

private:
    void run();
    void take(const ReceivedRequest& request);

    LoaderVariant variant_;
    Script script_;
    platform::UdpSocket socket_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> requests_;
    std::vector<uint8_t> image_;
    size_t nextOffset_ = 0;
    bool inOrder_ = true;
    std::thread thread_;
};

// The loaders' ports are fixed; these tests only run where in-private-network.sh put them.
bool inPrivateNetwork();

// The camera address as the operations take it.
inline uint32_t loopbackCamera() { return kLoopback; }

// Requests of one command, in the order they arrived.
std::vector<ReceivedRequest> withCommand(const std::vector<ReceivedRequest>& requests, uint32_t command);
