// camsim's socket front end: UDP sockets per camera (in the camera's network namespace), the control socket
// and the loop that feeds the camera models and carries out their link changes.
#pragma once

#include "Camera.h"
#include "StreamSender.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace camsim {

// A move-only owner of one file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        reset(o.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }
    int get() const { return fd_; }
    bool isValid() const { return fd_ >= 0; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

struct ServerOptions {
    std::string controlPath;  // Unix socket of the control channel
    std::string logPath;      // JSON-lines copy of every camera's log; empty: none
};

class Server {
public:
    Server(std::vector<CameraConfig> cameras, ServerOptions options);
    ~Server();
    // Opens every socket; returns an error text, empty on success.
    std::string start();
    // Runs until a "quit" control command or a termination signal.
    void run();
    void requestStop() { stop_ = true; }

    // Carries out one control-channel request line and returns the reply text (first line "ok" or "error: ...").
    std::string control(const std::string& line);

private:
    struct Site {
        std::unique_ptr<Camera> camera;
        UniqueFd sockets[5];      // GVCP, 8704, 8706, 2200, stream source
        std::size_t logSeen = 0;  // absolute number of the camera's log lines already copied
        StreamBurst burst;        // the acquisition's due packets, reused
        std::unique_ptr<StreamSender> sender;
    };
    void pump(TimePoint now);
    void applyActions(Site& site);
    void flushLog(Site& site);
    void sendOut(Site& site, const Outgoing& o);
    // Consecutive stream packets, several per system call.
    void sendStream(Site& site, const Outgoing* first, std::size_t count);
    void serveControl();
    Site* find(const std::string& name);

    std::vector<std::unique_ptr<Site>> sites_;
    ServerOptions options_;
    UniqueFd control_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> log_{nullptr, &std::fclose};
    std::deque<std::string> allLog_;  // every camera's log lines in the order they were made
    std::size_t allLogBase_ = 0;      // number of the oldest line kept (long runs drop the oldest)
    volatile bool stop_ = false;
};

}  // namespace camsim
