// "-m" side by side.
#include "procedures/FleetSchedule.h"

#include "procedures/FleetCommons.h"
#include "procedures/FullUpgrade.h"
#include "support/ConsoleText.h"
#include "support/StatusLine.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// The camera of the list that a member stands for now: by its MAC text, or for a camera that lost its
// identity the nth such camera of its model (they cannot be told apart; each is tried once).
Camera* findMember(const CameraVector& cameras, const FleetMember& member, int nthErased) {
    int erasedSeen = 0;
    // erasedSeen is captured by reference and advances only on placeholder cameras of the member's
    // model. Example: with nthErased 1, the first such camera is skipped (0) and the second is
    // returned (1).
    return firstCameraWhere(cameras, [&](Camera* camera) {
        if (!member.erased) return member.mac == camera->getMACAddress();
        return camera->showsPlaceholderMAC() && member.model == camera->getModelName() && erasedSeen++ == nthErased;
    });
}

}  // namespace

size_t sideBySideLimit(const std::optional<std::string>& setting, size_t cameras, std::string& complaint) {
    // The default is every camera, clamped to 1..kMostSideBySide, so 0 cameras gives 1 and 20
    // gives 16.
    const size_t all = std::clamp<size_t>(cameras, 1, kMostSideBySide);
    if (!setting) return all;
    const std::string& text = *setting;
    size_t value = 0;
    // Six digits at most keep the value below a million. Any non-digit clears number and stops the
    // accumulation, so "3a" leads to the complaint.
    bool number = !text.empty() && text.size() <= 6;
    for (char c : text) {
        if (c < '0' || c > '9') number = false;
        if (number) value = value * 10 + static_cast<size_t>(c - '0');
    }
    if (!number || value == 0) {
        complaint = std::string(kSideBySideVariable) + " is \"" + printable(text) + "\", not a number from 1 on: " +
                    std::to_string(all) + " at once";
        return all;
    }
    // A larger setting is capped; for example, "40" gives kMostSideBySide.
    return std::min(value, kMostSideBySide);
}

MemberResult upgradeMember(Surroundings& around, const FleetMember& member, int nthErased, const String::String& firmwarePath) {
    MemberResult result;
    Camera* camera = findMember(around.cameras(), member, nthErased);
    if (camera == nullptr) {
        // It may only have missed the last discovery of an upgrade before it.
        around.discover();
        camera = findMember(around.cameras(), member, nthErased);
    }
    if (camera == nullptr) return result;
    printOutf("%s %s %s %s\n", printable(camera->getModelName()).c_str(), camera->getMACAddress(),
              camera->getCurrentIPAddressText(), printable(camera->getManufacturerSpecificInformation()).c_str());
    const UpgradeOutcome outcome = fullUpgrade(around, camera, firmwarePath);
    // Refused is reported only when the upgrade did not succeed.
    result.fate = outcome.succeeded ? Fate::Upgraded : outcome.refused ? Fate::Refused : Fate::Failed;
    if (outcome.resumedMAC)
        result.restored = " (restored as " + *outcome.resumedMAC + " \"" + printable(*outcome.resumedSerial) + "\")";
    return result;
}

std::vector<MemberResult> upgradeSideBySide(const std::vector<FleetMember>& seen, const std::vector<size_t>& members,
                                            const String::String& firmwarePath, size_t limit, const SideBySide& ways,
                                            OutputBlocks& blocks) {
    std::vector<MemberResult> results(members.size());
    if (members.empty()) return results;
    FleetCommons commons(ways.collect);
    // Cameras are started in the order a one-at-a-time run takes them.
    std::atomic<size_t> next{0};
    const auto work = [&] {
        // Each next++ hands out one index, so every member is taken by exactly one thread, and
        // members start in ascending order.
        for (size_t k = next++; k < members.size(); k = next++) {
            {
                // The redirect and status line live in this inner scope, so they are gone before
                // blocks.finish(k) runs.
                ConsoleRedirect redirect([&blocks, k](ConsoleStream stream, std::string_view text) { blocks.add(k, stream, text); });
                const std::string label = seen[members[k]].mac + " ";
                StatusLine line([&blocks, k, label](std::string_view raw) {
                    const std::string text = shownStatusText(raw);
                    blocks.status(k, text.empty() ? "" : label + text);
                });
                ThisThreadsStatusLine ownLine(line);
                try {
                    CameraContainer list;
                    const std::unique_ptr<Surroundings> inner = ways.forCamera(list);
                    FleetMemberSurroundings around(commons, k, *inner, list);
                    // Each member starts from the fleet's shared first pass instead of running its
                    // own discovery.
                    around.takeLatestPass();
                    results[k] = upgradeMember(around, seen[members[k]], 0, firmwarePath);
                } catch (...) {
                    // The exception is kept for this member alone, and the thread goes on to the
                    // next index.
                    results[k].error = std::current_exception();
                }
            }
            blocks.finish(k);
        }
    };
    std::vector<std::thread> threads;
    // limit - 1 new threads are started, and the calling thread is the last worker. Example: limit
    // 4 with 10 members starts 3 threads.
    for (size_t t = 1; t < std::min(limit, members.size()); ++t) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    return results;
}
