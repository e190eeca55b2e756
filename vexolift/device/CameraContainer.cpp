// The camera list: discovery on every adapter and the merge of answers into the list by mark and sweep.
#include "device/CameraContainer.h"

#include "device/CameraRegisters.h"
#include "device/GvcpPackets.h"
#include "device/Macinfo.h"
#include "platform/Console.h"
#include "platform/Socket.h"
#include "support/Logging.h"

using namespace camera_detail;

namespace {

// An adapter on the loopback address reaches no camera.
constexpr uint32_t kLoopbackAddress = 0x7F000001;

}  // namespace

// ---------------------------------------------------------------------------------------------
// CameraContainer

CameraContainer::CameraContainer() {
    logging.trace(3, kUnit, "CameraContainer::CameraContainer", "enter");
    // A failed socket start is only shown as a message box; the container is still built.
    if (!platform::startSocketLayer())
        platform::showMessage("Error at WSAStartup()", "", platform::MessageButtons::OkCancel);
    logging.trace(3, kUnit, "CameraContainer::CameraContainer", "leave");
}

CameraContainer::~CameraContainer() {
    logging.trace(3, kUnit, "CameraContainer::~CameraContainer", "enter");
    logging.trace(3, kUnit, "CameraContainer::~CameraContainer", "leave");
}

int CameraContainer::merge(std::span<const uint8_t> acknowledge, uint32_t adapterIP, uint32_t adapterMask) {
    // fresh either ends up in the list, which then owns it, or is deleted. The result is 1 only
    // when it was appended.
    auto* fresh = new Camera(acknowledge, adapterIP, adapterMask);
    String::String freshIP(fresh->getCurrentIPAddressText());
    bool matched = false;
    for (int i = 0; i < cameras.size(); ++i) {
        Camera* known = cameras.at(i);
        // A camera in session answers for any device: we must not replace it under its user.
        bool same = known->isConnected() ||
                    (String::String(known->getMACAddress()) == fresh->getMACAddress() &&
                     String::String(known->getCurrentIPAddressText()) == freshIP &&
                     String::String(known->getModelName()) == fresh->getModelName() &&
                     String::String(known->getSerialNumber()) == fresh->getSerialNumber() &&
                     String::String(known->getManufacturerSpecificInformation()) ==
                         fresh->getManufacturerSpecificInformation());
        if (same) {
            // Every matching entry is marked. A connected camera matches every acknowledge, so no
            // camera is appended while one is in session.
            known->mark();
            matched = true;
        }
    }
    if (matched) {
        delete fresh;
        return 0;
    }
    cameras.append(fresh);
    return 1;
}

void CameraContainer::unmarkAll() {
    for (int i = 0; i < cameras.size(); ++i) cameras.at(i)->unmark();
}

int CameraContainer::takeAnswer(std::span<const uint8_t> datagram, uint32_t adapterIP, uint32_t adapterMask) {
    // Any other datagram is ignored and counts as no change.
    return gvcp::isDiscoveryAck(datagram) ? merge(datagram, adapterIP, adapterMask) : 0;
}

int CameraContainer::sweep() {
    int removed = 0;
    // Walking from the end keeps the remaining indices valid when an entry is removed.
    for (int i = cameras.size() - 1; i >= 0; --i) {
        if (!cameras.at(i)->isMarked()) {
            cameras.remove(i);
            ++removed;
        }
    }
    return removed;
}

DiscoveryPass collectDiscoveryAnswers() {
    DiscoveryPass pass;
    // The lambda returns a copy of the pass, keeping the answers collected before the failure so
    // that take can still merge them.
    const auto cutShort = [&pass](int failure) {
        pass.complete = false;
        pass.failure = failure;
        return pass;
    };

    MACInfo adapters;
    const auto discovery = gvcp::buildDiscoveryCommand();
    uint8_t buffer[gvcp::kReceiveBufferSize];
    for (int a = 0; a < adapters.entries.size(); ++a) {
        MACEntry* entry = adapters.entries.at(a);
        const uint32_t adapterIP = entry->ipv4Address;
        const uint32_t adapterMask = entry->ipv4Mask;
        // Adapters without an address and the loopback adapter are skipped. They are not counted
        // in adaptersSearched.
        if (adapterIP == 0 || adapterIP == kLoopbackAddress) continue;

        platform::UdpSocket socket = platform::UdpSocket::open();
        if (!socket.isValid() || !socket.setBroadcast(true) || !socket.setReceiveBufferSize(10000)) return cutShort(-1);
        if (!socket.bindToAdapter(adapterIP, 0)) return cutShort(-2);
        socket.sendTo(discovery, {gvcp::kBroadcast, gvcp::kPort});
        // Only adapters whose socket was set up and whose broadcast was sent are counted.
        ++pass.adaptersSearched;

        for (;;) {
            platform::WaitResult wait = socket.waitReadable(50000);
            // A failed wait ends the whole pass as incomplete with failure 0.
            if (wait == platform::WaitResult::Failed) return cutShort(0);
            if (wait == platform::WaitResult::Timeout) break;
            platform::Received received = socket.receiveFrom(buffer);
            if (received.status != platform::ReceiveStatus::Ok) break;
            // An oversized datagram is no acknowledge; it must not end collection for the
            // cameras still answering, or the sweep would drop them.
            if (received.truncated || received.length == 0) continue;
            // The datagram is copied out, because buffer is reused for the next receive.
            pass.answers.push_back({std::vector<uint8_t>(buffer, buffer + received.length), adapterIP, adapterMask});
        }
    }
    return pass;
}

int CameraContainer::take(const DiscoveryPass& pass) {
    int changes = 0;
    // Answers are merged even from an incomplete pass. Only the sweep is skipped, so silence in a
    // cut-short pass removes nothing, and the failure code replaces the count of additions.
    adaptersSearched = pass.adaptersSearched;
    unmarkAll();
    for (const DiscoveryAnswer& answer : pass.answers)
        changes += takeAnswer(answer.datagram, answer.adapterIP, answer.adapterMask);
    if (!pass.complete) return pass.failure;
    return changes + sweep();
}

// Collecting first and merging afterwards keeps the network waits apart from the changes to the
// list.
int CameraContainer::discover() { return take(collectDiscoveryAnswers()); }
