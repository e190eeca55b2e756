// POSIX (Linux) implementation of the packet ring: a packet socket with a TPACKET_V3 receive ring on the adapter
// that leads to the camera, a filter in the kernel that lets only our datagrams (and first pieces of fragmented
// ones) into it, and poll for the wait, which survives the adapter going down, away and back.
#include "platform/PacketRing.h"

#include "platform/posix/MergedDatagram.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <ifaddrs.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Datagrams handed out per receive: a block may hold thousands; the receive loop looks at its closing flag
// between batches.
constexpr size_t kBatch = 256;
// Datagrams the system merges into one packet at most.
constexpr size_t kMostMerged = 64;
// A block goes to us at the latest this long after its first packet, so that a slow stream is not held back
// and the silence scan is not delayed by more than this.
constexpr unsigned kRetireMilliseconds = 2;
constexpr uint16_t kIpFragmentOffset = 0x1FFF;

// A datagram to our port for another host is handed over this far only, to be counted: IP header with options
// and the UDP header.
constexpr uint32_t kForeignSnapBytes = 96;
// Addresses a ring tells apart in its filter; an adapter with more is left to the socket.
constexpr size_t kMostDestinations = 64;
// While the adapter is away, how long one wait lasts at most before we look for it again.
constexpr int64_t kAdapterLookMicroseconds = 100000;

// The adapter a ring listens on and the addresses this host takes datagrams for there.
struct AdapterView {
    bool found = false;
    int index = 0;  // 0: every adapter
    std::string name;
    std::vector<uint32_t> addresses;  // each IPv4 address, its subnet's broadcast, and the limited broadcast
};

std::string deviceOf(const char* label) {
    // A labelled address ("eth0:1") belongs to the device before the colon.
    const std::string name = label;
    return name.substr(0, name.find(':'));
}

// The adapter holding address (0: every adapter) and the destinations a socket bound to every address takes
// there; found false when no adapter holds the address.
AdapterView viewAdapter(uint32_t address) {
    AdapterView view;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return view;
    if (address != 0) {
        for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
            if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
            if (ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr) != address) continue;
            view.name = deviceOf(it->ifa_name);
            view.index = static_cast<int>(if_nametoindex(view.name.c_str()));
            break;
        }
        if (view.index == 0) {
            freeifaddrs(list);
            return view;
        }
    }
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
        if (address != 0 && deviceOf(it->ifa_name) != view.name) continue;
        view.addresses.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr));
        if ((it->ifa_flags & IFF_BROADCAST) != 0 && it->ifa_broadaddr != nullptr)
            view.addresses.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_broadaddr)->sin_addr.s_addr));
    }
    freeifaddrs(list);
    view.addresses.push_back(0xFFFFFFFF);
    view.found = true;
    return view;
}

// Offsets from the IPv4 header (a datagram packet socket filters from there): received by this host, IPv4,
// UDP, not a later piece, to the port, to one of the destinations; to the port but another destination only cut
// short, to be counted.
// netOffset: 0 where the filter sees the packet from its IPv4 header (a datagram packet socket), SKF_NET_OFF
// where it sees the link's header first (a raw one).
std::vector<sock_filter> ourDatagrams(const std::vector<uint32_t>& destinations, uint16_t port, uint32_t netOffset) {
    std::vector<sock_filter> p;
    auto step = [&](uint16_t code, uint32_t k) { p.push_back(sock_filter{code, 0, 0, k}); };
    std::vector<size_t> toReject, toAccept;
    auto rejectUnless = [&](uint16_t code, uint32_t k) {  // jump to reject when the test fails
        p.push_back(sock_filter{code, 0, 0, k});
        toReject.push_back(p.size() - 1);
    };
    // Only what this host receives, as its UDP would: on loopback every packet also shows as it leaves, and an
    // adapter in promiscuous mode shows other hosts' packets, which may well be for a port of the same number.
    // Host, broadcast and multicast are the types below PACKET_OTHERHOST.
    step(BPF_LD | BPF_W | BPF_ABS, static_cast<uint32_t>(SKF_AD_OFF + SKF_AD_PKTTYPE));
    p.push_back(sock_filter{BPF_JMP | BPF_JGE | BPF_K, 0, 0, PACKET_OTHERHOST});  // not below: reject
    const size_t notOurs = p.size() - 1;
    step(BPF_LD | BPF_B | BPF_ABS, netOffset + 0);
    step(BPF_ALU | BPF_AND | BPF_K, 0xF0);
    rejectUnless(BPF_JMP | BPF_JEQ | BPF_K, 0x40);
    step(BPF_LD | BPF_B | BPF_ABS, netOffset + 9);
    rejectUnless(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP);
    step(BPF_LD | BPF_H | BPF_ABS, netOffset + 6);
    p.push_back(sock_filter{BPF_JMP | BPF_JSET | BPF_K, 0, 0, kIpFragmentOffset});
    const size_t laterPiece = p.size() - 1;
    step(BPF_LDX | BPF_B | BPF_MSH, netOffset + 0);
    step(BPF_LD | BPF_H | BPF_IND, netOffset + 2);
    rejectUnless(BPF_JMP | BPF_JEQ | BPF_K, port);
    // A later piece was turned away above: the first piece, to our port, decides what the datagram is.
    step(BPF_LD | BPF_W | BPF_ABS, netOffset + 16);
    for (uint32_t d : destinations) {
        p.push_back(sock_filter{BPF_JMP | BPF_JEQ | BPF_K, 0, 0, d});
        toAccept.push_back(p.size() - 1);
    }
    step(BPF_RET | BPF_K, kForeignSnapBytes);
    const size_t accept = p.size();
    step(BPF_RET | BPF_K, 0xFFFFFFFF);  // the whole packet
    const size_t reject = p.size();
    step(BPF_RET | BPF_K, 0);
    for (size_t i : toReject) p[i].jf = static_cast<uint8_t>(reject - i - 1);
    for (size_t i : toAccept) p[i].jt = static_cast<uint8_t>(accept - i - 1);
    p[notOurs].jt = static_cast<uint8_t>(reject - notOurs - 1);
    p[laterPiece].jt = static_cast<uint8_t>(reject - laterPiece - 1);
    return p;
}

bool bindTo(int fd, int index) {
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_IP);
    link.sll_ifindex = index;
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&link), sizeof link) == 0;
}

}  // namespace

struct PacketRing::Ring {
    int fd = -1;
    uint8_t* memory = nullptr;
    size_t blockBytes = 0, blocks = 0;
    RingScope scope;
    uint16_t port = 0;
    std::vector<uint32_t> destinations;
    int index = 0;              // the adapter bound to (0: every adapter)
    std::string adapterName;    // its name, to find it again when it was removed and comes back
    bool adapterLost = false;   // the adapter reported an error: look for it before each wait
    size_t current = 0;          // the block we look at next, or hold
    bool holding = false;        // the current block is ours until every packet of it was handed out
    uint32_t left = 0;           // packets of the held block not yet looked at
    const uint8_t* next = nullptr;
    std::vector<std::span<const uint8_t>> batch;
    bool fragmented = false;
    bool offload = false;              // a raw ring with the offload header before each packet
    std::vector<gro::Segment> pieces;  // one merged packet's datagrams
    RingCounts counts;

    ~Ring() {
        if (memory != nullptr) ::munmap(memory, blockBytes * blocks);
        if (fd >= 0) ::close(fd);
    }
    tpacket_block_desc* block() const {
        return reinterpret_cast<tpacket_block_desc*>(memory + current * blockBytes);
    }
    bool blockIsOurs() const {
        return (__atomic_load_n(&block()->hdr.bh1.block_status, __ATOMIC_ACQUIRE) & TP_STATUS_USER) != 0;
    }
    // Reading the statistics sets the system's counts back to zero: they are added up here.
    void countDrops() {
        tpacket_stats_v3 stats{};
        socklen_t length = sizeof stats;
        if (::getsockopt(fd, SOL_PACKET, PACKET_STATISTICS, &stats, &length) == 0) counts.drops += stats.tp_drops;
    }
    void take() {
        tpacket_block_desc* b = block();
        holding = true;
        adapterLost = false;
        left = b->hdr.bh1.num_pkts;
        next = reinterpret_cast<const uint8_t*>(b) + b->hdr.bh1.offset_to_first_pkt;
        if ((b->hdr.bh1.block_status & TP_STATUS_LOSING) != 0) countDrops();
    }
    void giveBack() {
        __atomic_store_n(&block()->hdr.bh1.block_status, TP_STATUS_KERNEL, __ATOMIC_RELEASE);
        holding = false;
        current = (current + 1) % blocks;
    }
    // Up to a batch of the held block's packets, the system's headers checked against the block's end. A merged
    // packet goes whole into a batch: one that would not fit waits for the next.
    void handOut() {
        const uint8_t* end = reinterpret_cast<const uint8_t*>(block()) + blockBytes;
        while (left > 0 && batch.size() < kBatch) {
            const auto* h = reinterpret_cast<const tpacket3_hdr*>(next);
            const uint8_t* packet = next + h->tp_net;
            const auto* link = reinterpret_cast<const sockaddr_ll*>(next + TPACKET_ALIGN(sizeof(tpacket3_hdr)));
            const uint8_t* following = h->tp_next_offset != 0 ? next + h->tp_next_offset : end;
            const bool inside = packet + h->tp_snaplen <= end && h->tp_mac <= h->tp_net &&
                                (!offload || h->tp_mac >= gro::kRingOffloadHeaderBytes);
            uint32_t segmentSize = 0;
            if (inside && offload)
                segmentSize = gro::ringSegmentSize({next + h->tp_mac - gro::kRingOffloadHeaderBytes,
                                                    gro::kRingOffloadHeaderBytes});
            if (segmentSize != 0 && !batch.empty() && batch.size() + kMostMerged > kBatch) return;
            --left;
            next = following;
            if (left > 0 && next >= end) left = 0;
            if (!inside || link->sll_pkttype >= PACKET_OTHERHOST) continue;
            // Bound to one adapter, the ring takes its packets only (one from before a new bind has the old one).
            if (index != 0 && link->sll_ifindex != index) continue;
            const std::span<const uint8_t> captured{packet, h->tp_snaplen};
            const RingPacket r = parseRingPacket(captured, destinations, port);
            if (r.kind == RingPacketKind::Foreign) ++counts.foreign;
            if (r.kind == RingPacketKind::Fragment) {
                // Anyone may send us an oversized datagram; only the camera's move the stream to the socket.
                if (scope.source == 0 || r.source == scope.source)
                    fragmented = true;
                else
                    ++counts.strangerPieces;
            }
            if (r.kind != RingPacketKind::Datagram) continue;
            if (segmentSize != 0) {
                // The system merges only datagrams whose checksums it verified; each segment becomes a datagram.
                const size_t n = gro::splitSegments({0, static_cast<uint32_t>(r.payload.size()), segmentSize, false},
                                                    SIZE_MAX, pieces);
                for (size_t i = 0; i < n; ++i) batch.push_back(r.payload.subspan(pieces[i].offset, pieces[i].length));
                ++counts.merged;
                counts.segments += n;
                continue;
            }
            // The adapter checked the checksum, or the packet was made on this host and has none filled in yet.
            const bool checked = (h->tp_status & (TP_STATUS_CSUM_VALID | TP_STATUS_CSUMNOTREADY)) != 0;
            if (checked || udpChecksumHolds(captured))
                batch.push_back(r.payload);
            else
                ++counts.badChecksums;
        }
    }
    // The adapter went down or away: the error is taken (it would end every wait at once). A removed adapter
    // that comes back has a new index, so we look for it by its address, or by its name until it has one, and
    // bind to it again; one that only went down is bound again by the system when it comes up.
    void takeAdapterError() {
        int error = 0;
        socklen_t length = sizeof error;
        (void)::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        ++counts.adapterErrors;
        adapterLost = index != 0;
    }
    void findAdapter() {
        int found = 0;
        if (const AdapterView view = viewAdapter(scope.adapterAddress); view.found) found = view.index;
        if (found == 0) found = static_cast<int>(if_nametoindex(adapterName.c_str()));
        if (found == 0) return;  // still away: the next wait is short
        adapterLost = false;
        if (found == index) return;
        // Bound to a down adapter, the ring reports that as an error at once: found again then.
        index = found;
        if (bindTo(fd, index)) ++counts.rebinds;
    }
};

PacketRing::PacketRing() = default;
PacketRing::PacketRing(std::unique_ptr<Ring> ring) : ring_(std::move(ring)) {}
PacketRing::~PacketRing() { close(); }
PacketRing::PacketRing(PacketRing&& other) noexcept = default;
PacketRing& PacketRing::operator=(PacketRing&& other) noexcept = default;

PacketRing PacketRing::open(const RingScope& scope, uint16_t port, RingSize size, bool offload) {
    auto r = std::make_unique<Ring>();
    r->scope = scope;
    r->port = port;
    r->blockBytes = size.blockBytes;
    r->blocks = size.blocks;
    const AdapterView view = viewAdapter(scope.adapterAddress);
    if (!view.found) return PacketRing();  // the address is no longer this host's
    r->index = view.index;
    r->adapterName = view.name;
    r->destinations = scope.group != 0 ? std::vector<uint32_t>{scope.group} : view.addresses;
    if (r->destinations.size() > kMostDestinations) return PacketRing();
    // Protocol 0 receives nothing until the bind below, when the filter and the ring are in place. The system
    // writes the offload header (the segment size of a merged packet) only into a raw ring.
    r->fd = ::socket(AF_PACKET, (offload ? SOCK_RAW : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (r->fd < 0) return PacketRing();  // no right to capture (CAP_NET_RAW)
    int version = TPACKET_V3;
    if (::setsockopt(r->fd, SOL_PACKET, PACKET_VERSION, &version, sizeof version) != 0) return PacketRing();
    if (offload) {
        int on = 1;
        if (::setsockopt(r->fd, SOL_PACKET, PACKET_VNET_HDR, &on, sizeof on) != 0)
            return open(scope, port, size, false);
        r->offload = true;
        r->pieces.resize(kMostMerged);
    }
    const uint32_t netOffset = offload ? static_cast<uint32_t>(SKF_NET_OFF) : 0;
    std::vector<sock_filter> steps = ourDatagrams(r->destinations, port, netOffset);
    const sock_fprog program{static_cast<unsigned short>(steps.size()), steps.data()};
    if (::setsockopt(r->fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0) return PacketRing();
    constexpr unsigned kFrameBytes = 2048;  // only a unit of the ring's size: packets take what they need
    tpacket_req3 request{};
    request.tp_block_size = static_cast<unsigned>(size.blockBytes);
    request.tp_block_nr = static_cast<unsigned>(size.blocks);
    request.tp_frame_size = kFrameBytes;
    request.tp_frame_nr = static_cast<unsigned>(size.blockBytes / kFrameBytes * size.blocks);
    request.tp_retire_blk_tov = kRetireMilliseconds;
    if (::setsockopt(r->fd, SOL_PACKET, PACKET_RX_RING, &request, sizeof request) != 0) return PacketRing();
    void* memory = ::mmap(nullptr, size.blockBytes * size.blocks, PROT_READ | PROT_WRITE, MAP_SHARED, r->fd, 0);
    if (memory == MAP_FAILED) return PacketRing();
    r->memory = static_cast<uint8_t*>(memory);
    if (!bindTo(r->fd, r->index)) return PacketRing();
    r->batch.reserve(kBatch);
    return PacketRing(std::move(r));
}

bool PacketRing::isOpen() const { return ring_ != nullptr; }

void PacketRing::close() { ring_.reset(); }

int PacketRing::receive(UdpSocket& socket, int64_t timeoutMicroseconds) {
    if (!ring_) return -1;
    Ring& r = *ring_;
    r.batch.clear();
    bool waited = false;
    for (;;) {
        if (r.holding && r.left == 0) r.giveBack();
        if (!r.holding && r.blockIsOurs()) r.take();
        if (r.holding) {
            r.handOut();
            // A block of nothing for us (only when the filter let something else by) costs no wait.
            if (!r.batch.empty() || r.left > 0) return static_cast<int>(r.batch.size());
            continue;
        }
        if (waited || timeoutMicroseconds == 0) {
            r.countDrops();
            return 0;
        }
        if (r.adapterLost) {
            r.findAdapter();
            // Away still: look again soon rather than sleep through its return.
            if (r.adapterLost && (timeoutMicroseconds < 0 || timeoutMicroseconds > kAdapterLookMicroseconds))
                timeoutMicroseconds = kAdapterLookMicroseconds;
        }
        // The socket's shut-down (RDHUP) ends the wait; its data would not, the stream discards it.
        pollfd p[2] = {{r.fd, POLLIN, 0}, {static_cast<int>(socket.nativeHandle()), POLLRDHUP, 0}};
        const timespec wait{static_cast<time_t>(timeoutMicroseconds / 1000000),
                            static_cast<long>(timeoutMicroseconds % 1000000) * 1000};
        int ready;
        do {
            ready = ::ppoll(p, socket.isValid() ? 2 : 1, timeoutMicroseconds < 0 ? nullptr : &wait, nullptr);
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) return -1;
        if (ready > 0) ++r.counts.wakeUps;
        if ((p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) r.takeAdapterError();
        if ((p[1].revents & POLLERR) != 0) {
            // An error the socket reports (an earlier send refused) would end every wait: take it.
            int error = 0;
            socklen_t length = sizeof error;
            (void)::getsockopt(p[1].fd, SOL_SOCKET, SO_ERROR, &error, &length);
        }
        if (ready > 0 && !r.blockIsOurs()) ++r.counts.emptyWakeUps;
        if ((p[1].revents & POLLRDHUP) != 0 && !r.blockIsOurs()) return 0;
        waited = true;
    }
}

std::span<const uint8_t> PacketRing::datagram(size_t index) const { return ring_->batch[index]; }

bool PacketRing::fragmented() const { return ring_ && ring_->fragmented; }

bool PacketRing::offloading() const { return ring_ && ring_->offload; }

RingCounts PacketRing::counts() const { return ring_ ? ring_->counts : RingCounts{}; }

}  // namespace platform
