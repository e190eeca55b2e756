// The socket loop of camsim: datagrams in, the models' answers out, link changes through "ip", control requests.
#include "Server.h"

#include "Protocol.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace camsim {

// Closes any descriptor already held before taking the new one; passing the same descriptor would
// close it.
void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

namespace {

// Parallel to channelPorts: index i is the socket slot and port of channels[i]; the stream's port
// 0 lets the kernel pick one.
constexpr Channel channels[] = {Channel::Gvcp, Channel::Srec, Channel::Pof, Channel::Bin, Channel::Stream};
constexpr std::uint16_t channelPorts[] = {proto::gvcpPort, proto::srecPort, proto::pofPort, proto::binPort, 0};

// Must be called before anything else can change errno.
std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// One datagram, its sender, and the address it was sent to (IP_PKTINFO; 0 where the socket does not say).
ssize_t receive(int fd, std::uint8_t* buffer, std::size_t size, Endpoint& from, std::uint32_t& to) {
    sockaddr_in a{};
    iovec part{buffer, size};
    // The ancillary buffer has room for one in_pktinfo, the only control message asked for.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr m{};
    m.msg_name = &a;
    m.msg_namelen = sizeof a;
    m.msg_iov = &part;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(fd, &m, 0);
    if (got < 0) return got;
    // Sender address and port are converted to host byte order.
    from = {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
    // Stays 0 when no IP_PKTINFO message arrives, which the caller treats as neither broadcast
    // form.
    to = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            to = ntohl(info.ipi_addr.s_addr);
        }
    return got;
}

// Runs a command, waits for it, and returns its exit status (-1 when it could not run).
int runCommand(const std::vector<std::string>& args, bool quiet) {
    // Forks and runs the command through the PATH search of execvp.
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (quiet) {
            int null = ::open("/dev/null", O_WRONLY);
            // A quiet command has its standard output and error redirected to /dev/null; if
            // /dev/null cannot be opened, output goes through as usual.
            if (null >= 0) ::dup2(null, 1), ::dup2(null, 2);
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    // Retries the wait when a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A child that was ended by a signal also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Switches the calling thread into a named network namespace and back again when it goes out of scope.
class NamespaceGuard {
public:
    // An empty name leaves the thread where it is and reports no error.
    std::string enter(const std::string& name) {
        if (name.empty()) return {};
        // The current namespace is opened first, so the destructor can always return to it.
        own_.reset(::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC));
        UniqueFd target(::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC));
        if (!own_.isValid() || !target.isValid()) return errnoText("network namespace " + name);
        // setns moves only the calling thread; sockets created while inside stay in that namespace
        // after the guard returns.
        if (::setns(target.get(), CLONE_NEWNET) < 0) return errnoText("setns " + name);
        entered_ = true;
        return {};
    }
    ~NamespaceGuard() {
        // Restores only after a successful entry, so a failed enter leaves nothing to undo.
        if (entered_) (void)::setns(own_.get(), CLONE_NEWNET);
    }

private:
    UniqueFd own_;
    bool entered_ = false;
};

}  // namespace

// Each camera gets its own site with its model and stream sender, all constructed with the same
// start time.
Server::Server(std::vector<CameraConfig> cameras, ServerOptions options) : options_(std::move(options)) {
    TimePoint now = Clock::now();
    for (auto& c : cameras) {
        auto site = std::make_unique<Site>();
        site->camera = std::make_unique<Camera>(c, now);
        site->sender = std::make_unique<StreamSender>(c.streamOffload);
        sites_.push_back(std::move(site));
    }
}

Server::~Server() {
    // The path is removed only when the control socket was actually created.
    if (control_.isValid() && !options_.controlPath.empty()) ::unlink(options_.controlPath.c_str());
}

std::string Server::start() {
    if (!options_.logPath.empty()) {
        // The log is opened for appending, so earlier runs' lines are kept.
        log_.reset(std::fopen(options_.logPath.c_str(), "a"));
        if (!log_) return errnoText("log file " + options_.logPath);
    }
    for (auto& site : sites_) {
        const CameraConfig& c = site->camera->config();
        NamespaceGuard ns;
        // Sockets must be created inside the camera's namespace; the guard returns the thread at
        // the end of each iteration.
        if (auto err = ns.enter(c.netns); !err.empty()) return c.name + ": " + err;
        // Creates five sockets per camera, one per channel and in the order of channels.
        for (int i = 0; i < 5; ++i) {
            UniqueFd s(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            if (!s.isValid()) return errnoText(c.name + ": socket");
            int one = 1;
            ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            ::setsockopt(s.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
            // Whether a DISCOVERY came by broadcast or to the camera's own address: the two are answered (and lost)
            // on their own.
            ::setsockopt(s.get(), IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
            if (channels[i] == Channel::Stream) {
                // Room for a whole frame of 9000-byte packets, so that a fast stream is not cut by the socket.
                int bytes = 16 << 20;
                if (::setsockopt(s.get(), SOL_SOCKET, SO_SNDBUFFORCE, &bytes, sizeof bytes) < 0)
                    ::setsockopt(s.get(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
            }
            // Tied to its interface, the socket hears broadcasts there and may answer hosts outside its subnet.
            if (!c.interface.empty() &&
                ::setsockopt(s.get(), SOL_SOCKET, SO_BINDTODEVICE, c.interface.c_str(), c.interface.size()) < 0)
                return errnoText(c.name + ": interface " + c.interface);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(channelPorts[i]);
            a.sin_addr.s_addr = htonl(INADDR_ANY);
            if (::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) < 0)
                return errnoText(c.name + ": bind port " + std::to_string(channelPorts[i]));
            // Stored at index i, so sockets[i] carries channels[i].
            site->sockets[i] = std::move(s);
        }
        // Applies the link actions the camera queued while it was being constructed.
        applyActions(*site);
    }
    if (!options_.controlPath.empty()) {
        UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // Leaves room for the terminating zero in sun_path.
        if (options_.controlPath.size() >= sizeof a.sun_path) return "control path too long";
        std::strcpy(a.sun_path, options_.controlPath.c_str());
        ::unlink(a.sun_path);
        if (::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(s.get(), 16) < 0)
            return errnoText("control socket " + options_.controlPath);
        control_ = std::move(s);
    }
    return {};
}

void Server::applyActions(Site& site) {
    const CameraConfig& c = site.camera->config();
    auto actions = site.camera->takeLinkActions();
    // The actions are fetched before this check.
    if (!c.manageLink || c.interface.empty()) return;
    std::vector<std::string> ip = {"ip"};
    // Each command runs with -n in the camera's namespace.
    if (!c.netns.empty()) ip.insert(ip.end(), {"-n", c.netns});
    auto with = [&](std::initializer_list<std::string> more) {
        auto v = ip;
        v.insert(v.end(), more);
        return v;
    };
    for (auto& a : actions) {
        switch (a.kind) {
            case LinkAction::Down: runCommand(with({"link", "set", c.interface, "down"}), false); break;
            case LinkAction::Up: runCommand(with({"link", "set", c.interface, "up"}), false); break;
            case LinkAction::SetAddress: {
                // Flushes first, so the interface ends up with exactly one address; an action with
                // ip 0 only clears it.
                runCommand(with({"addr", "flush", "dev", c.interface}), false);
                if (!a.ip) break;
                // The prefix is the count of mask bits, so 0xFFFF0000 becomes /16.
                int prefix = std::popcount(a.mask);
                runCommand(with({"addr", "add", ipText(a.ip) + "/" + std::to_string(prefix), "dev", c.interface}), false);
                if (a.gateway && a.gateway != a.ip)
                    runCommand(with({"route", "replace", "default", "via", ipText(a.gateway), "dev", c.interface}), true);
                break;
            }
        }
    }
}

void Server::sendOut(Site& site, const Outgoing& o) {
    int index = 0;
    // Picks the socket of the datagram's channel; a channel with no match falls back to slot 0.
    for (int i = 0; i < 5; ++i)
        if (channels[i] == o.via) index = i;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(o.to.port);
    a.sin_addr.s_addr = htonl(o.broadcast ? INADDR_BROADCAST : o.to.ip);
    // A send that fails (link down, no route) is a lost datagram, as on a real network.
    (void)::sendto(site.sockets[index].get(), o.bytes.data(), o.bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

void Server::flushLog(Site& site) {
    const auto& lines = site.camera->log();
    std::size_t base = site.camera->logBase();
    // When the camera has dropped lines not yet seen, the lost ones are skipped.
    if (site.logSeen < base) site.logSeen = base;
    for (std::size_t n = site.logSeen; n < base + lines.size(); ++n) {
        allLog_.push_back(lines[n - base]);
        // Keeps at most 500000 lines; allLogBase_ counts the ones dropped from the front.
        if (allLog_.size() > 500000) allLog_.pop_front(), ++allLogBase_;
        if (log_) std::fprintf(log_.get(), "%s\n", lines[n - base].c_str());
    }
    site.logSeen = base + lines.size();
    if (log_) std::fflush(log_.get());
}

void Server::sendStream(Site& site, const Outgoing* first, std::size_t count) {
    // Stream packets leave many per system call, so that camsim outruns the receivers it is measured with.
    constexpr std::size_t chunk = 64;
    sockaddr_in to[chunk];
    iovec parts[chunk];
    mmsghdr messages[chunk];
    // Slot 4 is the stream socket, matching channels[4].
    const int fd = site.sockets[4].get();
    // The address, iovec and header arrays are refilled for each chunk of up to 64 datagrams.
    for (std::size_t at = 0; at < count; at += chunk) {
        const std::size_t n = std::min(chunk, count - at);
        for (std::size_t i = 0; i < n; ++i) {
            const Outgoing& o = first[at + i];
            to[i] = sockaddr_in{};
            to[i].sin_family = AF_INET;
            to[i].sin_port = htons(o.to.port);
            to[i].sin_addr.s_addr = htonl(o.to.ip);
            parts[i] = {const_cast<std::uint8_t*>(o.bytes.data()), o.bytes.size()};
            messages[i] = mmsghdr{};
            messages[i].msg_hdr.msg_name = &to[i];
            messages[i].msg_hdr.msg_namelen = sizeof to[i];
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        // Datagrams the socket refuses are lost, as on a real network.
        for (std::size_t sent = 0; sent < n;) {
            // sendmmsg may send only part of the batch, so the loop resends the rest; an error or
            // zero stops this chunk, but later chunks are still tried.
            const int k = ::sendmmsg(fd, messages + sent, static_cast<unsigned>(n - sent), 0);
            if (k <= 0) break;
            sent += static_cast<std::size_t>(k);
        }
    }
}

void Server::pump(TimePoint now) {
    for (auto& site : sites_) {
        // Advances the model first, so the link changes and datagrams that time produces are
        // handled in the same pass.
        site->camera->advance(now);
        applyActions(*site);
        const std::vector<Outgoing> due = site->camera->takeDue(now);
        for (std::size_t i = 0; i < due.size();) {
            std::size_t end = i;
            while (end < due.size() && due[end].via == Channel::Stream && !due[end].broadcast) ++end;
            if (end > i) {
                sendStream(*site, due.data() + i, end - i);
                i = end;
            } else {
                sendOut(*site, due[i++]);
            }
        }
        site->burst.packets.clear();
        // The burst is cleared and refilled each pass; only a non-empty one reaches the sender.
        site->camera->takeDuePackets(now, site->burst);
        if (!site->burst.packets.empty()) site->sender->send(site->sockets[4].get(), site->burst);
        flushLog(*site);
    }
}

void Server::run() {
    std::uint8_t buffer[10000];
    // The kernel may wake a sleeper up to 50 us late to gather wake-ups; a stream's deadlines are finer.
    ::prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    while (!stop_) {
        // The poll set is rebuilt each pass; only the four receiving sockets of a site are polled,
        // never its stream socket.
        std::vector<pollfd> fds;
        std::vector<std::pair<Site*, int>> owners;
        // A null owner marks the control socket.
        if (control_.isValid()) fds.push_back({control_.get(), POLLIN, 0}), owners.push_back({nullptr, 0});
        for (auto& site : sites_)
            for (int i = 0; i < 4; ++i) fds.push_back({site->sockets[i].get(), POLLIN, 0}), owners.push_back({site.get(), i});
        TimePoint now = Clock::now();
        // To the next event exactly, so that a stream's sub-millisecond deadlines hold.
        Clock::duration timeout = Ms(100);
        for (auto& site : sites_)
            if (auto t = site->camera->nextEvent()) timeout = std::clamp<Clock::duration>(*t - now, Clock::duration::zero(), timeout);
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
        const timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        int n = ::ppoll(fds.data(), fds.size(), &wait, nullptr);
        // An interrupted wait just starts another pass; any other error ends the loop.
        if (n < 0 && errno != EINTR) break;
        for (std::size_t k = 0; n > 0 && k < fds.size(); ++k) {
            if (!(fds[k].revents & POLLIN)) continue;
            if (!owners[k].first) {
                serveControl();
                continue;
            }
            Site& site = *owners[k].first;
            // At most 64 datagrams from one socket per wake-up, so a flooded port cannot starve
            // the others; a non-blocking socket with nothing left returns an error and ends the
            // burst.
            for (int burst = 0; burst < 64; ++burst) {
                Endpoint e;
                std::uint32_t to = 0;
                ssize_t got = receive(fds[k].fd, buffer, sizeof buffer, e, to);
                if (got < 0) break;
                const Camera& cam = *site.camera;
                const bool broadcast = to == 0xFFFFFFFFu || (cam.mask() != 0xFFFFFFFFu && to == (cam.ip() | ~cam.mask()));
                // The answer is sent as of the request's own time: on a busy machine the clock may have passed
                // a power cut that a step of this request set off, and the answer must leave before it.
                const TimePoint arrived = Clock::now();
                site.camera->onDatagram(channels[owners[k].second], ByteView(buffer, std::size_t(got)), e, arrived,
                                        broadcast ? Delivery::Broadcast : Delivery::Unicast);
                pump(arrived);
            }
        }
        // Runs once more after the datagrams, so timed events go out even when nothing arrived.
        pump(Clock::now());
    }
}

void Server::serveControl() {
    // Serves one request per connection, and the client is closed on return.
    UniqueFd client(::accept4(control_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.isValid()) return;
    timeval tv{1, 0};  // a stalled client must not hold the cameras up for long
    ::setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(client.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    std::string line;
    char c;
    while (line.size() < 1 << 20 && ::recv(client.get(), &c, 1, 0) == 1 && c != '\n') line.push_back(c);
    // Pumps before the request, so it sees the current state, and again afterwards to send what it
    // caused.
    pump(Clock::now());
    std::string reply = control(line);
    pump(Clock::now());
    for (std::size_t at = 0; at < reply.size();) {
        // MSG_NOSIGNAL keeps a client that has gone away from raising SIGPIPE; any failure drops
        // the rest of the reply.
        ssize_t put = ::send(client.get(), reply.data() + at, reply.size() - at, MSG_NOSIGNAL);
        if (put <= 0) break;
        at += std::size_t(put);
    }
}

}  // namespace camsim
