// camsim: emulates GigE Vision cameras on the local network ("run"), and talks to a running instance ("ctl").
#include "Server.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

// Set only after the server has started and cleared when run returns, so a signal outside that
// span does nothing.
camsim::Server* running = nullptr;

void onSignal(int) {
    if (running) running->requestStop();
}

const char* usage =
    "usage:\n"
    "  camsim run --config FILE [--control SOCKET] [--log FILE]   emulate the cameras of FILE\n"
    "  camsim check --config FILE                                 check a configuration and list its cameras\n"
    "  camsim ctl [--control SOCKET] COMMAND [ARGS...]            send one command to a running camsim\n"
    "The control socket defaults to $CAMSIM_CONTROL. See camsim/README.md for the configuration and the commands.\n";

// Sends one command line over the UNIX stream socket and reads until the server closes. Returns 2
// when the socket cannot be reached or written, 1 when the reply does not start with "ok", and 0
// otherwise.
int ctl(const std::string& path, const std::string& line) {
    camsim::UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The path must leave room for the terminating NUL in sun_path, which keeps the strcpy below
    // inside the array.
    if (path.empty() || path.size() >= sizeof a.sun_path) {
        std::fprintf(stderr, "camsim: no usable control socket (give --control or set CAMSIM_CONTROL)\n");
        return 2;
    }
    std::strcpy(a.sun_path, path.c_str());
    if (::connect(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        std::fprintf(stderr, "camsim: cannot reach %s: %s\n", path.c_str(), std::strerror(errno));
        return 2;
    }
    std::string req = line + "\n";
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; a partial send counts as
    // failure.
    if (::send(s.get(), req.data(), req.size(), MSG_NOSIGNAL) != ssize_t(req.size())) return 2;
    std::string reply;
    char buf[65536];
    // The reply ends only when the peer closes its side (recv returns 0) or an error occurs.
    for (ssize_t got; (got = ::recv(s.get(), buf, sizeof buf, 0)) > 0;) reply.append(buf, std::size_t(got));
    bool ok = reply.rfind("ok", 0) == 0;
    // The status line goes to stderr on failure; data lines go to stdout.
    auto nl = reply.find('\n');
    // For the reply "ok\nA\nB\n", first is "ok" and rest is "A\nB\n".
    std::string first = reply.substr(0, nl), rest = nl == std::string::npos ? "" : reply.substr(nl + 1);
    if (!ok) {
        std::fprintf(stderr, "camsim: %s\n", first.c_str());
        return 1;
    }
    std::fwrite(rest.data(), 1, rest.size(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return std::fputs(usage, stderr), 2;
    std::string mode = argv[1];
    std::string config, control, log;
    // Read before the options, so a --control argument overrides the environment.
    if (const char* env = std::getenv("CAMSIM_CONTROL")) control = env;
    int i = 2;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        // When the option has no following value this returns false, so the option falls through
        // to the unknown-option check below.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (a == "--config" && value(config)) continue;
        if (a == "--control" && value(control)) continue;
        if (a == "--log" && value(log)) continue;
        if (a == "--help" || a == "-h") return std::fputs(usage, stdout), 0;
        if (a.rfind("--", 0) == 0) return std::fprintf(stderr, "camsim: unknown option %s\n%s", a.c_str(), usage), 2;
        // The first argument that is not an option ends option parsing; for ctl it begins the
        // command.
        break;
    }
    if (mode == "ctl") {
        std::string line;
        // Joins the remaining arguments with single spaces: "ctl fault drop 0.5" sends "fault drop
        // 0.5".
        for (; i < argc; ++i) line += (line.empty() ? "" : " ") + std::string(argv[i]);
        if (line.empty()) return std::fputs(usage, stderr), 2;
        return ctl(control, line);
    }
    if (mode != "run" && mode != "check") return std::fputs(usage, stderr), 2;
    if (i < argc) return std::fprintf(stderr, "camsim: unexpected argument %s\n", argv[i]), 2;
    if (config.empty()) return std::fprintf(stderr, "camsim: --config FILE is required\n"), 2;
    std::vector<camsim::CameraConfig> cameras;
    std::string error;
    if (!camsim::loadConfigFile(config, cameras, error)) {
        std::fprintf(stderr, "camsim: %s: %s\n", config.c_str(), error.c_str());
        return 2;
    }
    if (mode == "check") {
        for (auto& c : cameras)
            std::printf("%s mac=%s ip=%s netns=%s interface=%s model=%s serial=%s\n", c.name.c_str(),
                        camsim::macText(c.mac).c_str(), camsim::ipText(c.ip).c_str(), c.netns.c_str(),
                        c.interface.c_str(), c.model.c_str(), c.serial.c_str());
        return 0;
    }
    // A write to a connection that has gone away then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    camsim::Server server(std::move(cameras), {control, log});
    if (auto err = server.start(); !err.empty()) {
        std::fprintf(stderr, "camsim: %s\n", err.c_str());
        return 1;
    }
    running = &server;
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // Flushed so that a reader on a pipe sees "ready" before run blocks.
    std::printf("camsim: ready\n");
    std::fflush(stdout);
    server.run();
    running = nullptr;
    return 0;
}
