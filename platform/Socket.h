// UDP sockets for GVCP, discovery and the flash loader, without operating-system types.
#pragma once

#include "platform/UniqueHandle.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform {

// An IPv4 endpoint. The address is in host byte order (first octet in the most significant byte).
struct Endpoint {
    uint32_t address = 0;
    uint16_t port = 0;
};

enum class WaitResult { Ready, Timeout, Failed };

enum class ReceiveStatus { Ok, Timeout, Failed };

struct Received {
    ReceiveStatus status = ReceiveStatus::Failed;
    // Bytes the datagram really had; may exceed the buffer when truncated is set.
    size_t length = 0;
    // The datagram did not fit the buffer. Windows fails such a receive, so callers treat it as
    // a failed receive and never read past the buffer.
    bool truncated = false;
    Endpoint from;
};

// A move-only owner of one IPv4 UDP socket.
class UdpSocket {
public:
    UdpSocket() = default;

    // A new socket, or an invalid one when the system refuses.
    static UdpSocket open();

    bool isValid() const { return handle_.isValid(); }
    void close() { handle_.reset(); }

    bool setBroadcast(bool on);
    bool setReceiveBufferSize(int bytes);
    // Asks for a receive buffer of at least bytes, past the system's limit where the process may (Linux:
    // SO_RCVBUFFORCE as root), and returns the size the system then reports, or -1.
    int growReceiveBuffer(int bytes);
    // 0 waits for ever.
    bool setReceiveTimeout(uint32_t milliseconds);
    bool setBlocking(bool on);
    // Lets several sockets of this host bind one port (receivers of one multicast group).
    bool setReuseAddress(bool on);
    // Receives the multicast group (host byte order) on the adapter that holds interfaceAddress, or on the one
    // the system picks for the group (0).
    bool joinMulticastGroup(uint32_t group, uint32_t interfaceAddress = 0);
    // Ends a receive that is blocked on this socket in another thread, and every later one, at once.
    void shutdownReceive();

    // Binds to one local address (0 = any) and port (0 = the system picks one).
    bool bind(uint32_t address, uint16_t port);
    // Binds so that the socket hears both unicast answers to an adapter's address and answers
    // that cameras outside its subnet send to 255.255.255.255, while everything it sends
    // (broadcasts included) leaves through that adapter only.
    bool bindToAdapter(uint32_t adapterAddress, uint16_t port);

    // Bytes sent, or -1.
    int sendTo(std::span<const uint8_t> bytes, Endpoint to);
    // Receives one datagram into the buffer, waiting at most the receive timeout.
    Received receiveFrom(std::span<uint8_t> buffer);
    // Waits until a datagram can be read, at most the given time.
    WaitResult waitReadable(uint32_t timeoutMicroseconds);
    // Drops every datagram that is already waiting, without waiting for more: a reply that arrives after
    // its request was given up must not be taken for the answer to the next one. The number dropped.
    int discardPending();

    // Keeps the socket bound (so that senders get no refusal) but queues nothing that comes to it, while the
    // datagrams are taken another way; false where the system cannot (Windows). keepReceived undoes it.
    bool discardReceived();
    bool keepReceived();
    // Lets the system hand over a run of our datagrams merged into one (receive offload), or stops it; a
    // socket without it is given each datagram on its own again. false where the system cannot (Windows).
    bool setReceiveOffload(bool on);

    // The bound address and port; port 0 before the first send of an unbound socket.
    Endpoint localEndpoint() const;

    // For facilities of this layer that need the descriptor (multicast, device binding).
    intptr_t nativeHandle() const { return handle_.get(); }

private:
    explicit UdpSocket(intptr_t handle) : handle_(handle) {}
    SocketHandle handle_;
};

// The address of this host that the system sends from to reach remote (host byte order): an address of the
// adapter that leads there. 0 when no route leads there.
uint32_t localAddressTowards(uint32_t remote);

// Winsock needs start-up and clean-up; elsewhere these succeed and do nothing.
bool startSocketLayer();
void stopSocketLayer();

// Dotted decimal text to an address in host byte order, as inet_addr reads it; false when the
// text is no address.
bool parseIPv4(const std::string& text, uint32_t& address);
std::string formatIPv4(uint32_t address);

}  // namespace platform
