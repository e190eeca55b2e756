// "-m": a fleet of cameras of one model, each upgraded exactly once, and a summary of what became of each.
#include "procedures/FleetUpgrade.h"
#include "procedures/Surroundings.h"

#include "device/CameraContainer.h"
#include "procedures/FullUpgrade.h"
#include "support/ConsoleText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

enum class Fate { NotFound, Upgraded, Failed, Refused };

const char* fateText(Fate fate) {
    switch (fate) {
        case Fate::NotFound: return "not found";
        case Fate::Upgraded: return "upgraded";
        case Fate::Failed: return "failed";
        case Fate::Refused: return "refused";
    }
    return "";
}

// The camera of the list that a member stands for now: by its MAC text, or for a camera that lost its
// identity the nth such camera of its model (they cannot be told apart; each is tried once).
Camera* findMember(const CameraVector& cameras, const FleetMember& member, int nthErased) {
    int erasedSeen = 0;
    return firstCameraWhere(cameras, [&](Camera* camera) {
        if (!member.erased) return member.mac == camera->getMACAddress();
        return camera->showsPlaceholderMAC() && member.model == camera->getModelName() &&
               erasedSeen++ == nthErased;
    });
}

}  // namespace

std::vector<size_t> fleetOrder(const std::vector<FleetMember>& seen, const std::string& wantedModel) {
    const std::string wanted = lower(wantedModel);
    std::vector<size_t> erased, others;
    for (size_t i = 0; i < seen.size(); ++i) {
        const std::string model = lower(seen[i].model);
        if (wanted.empty() || model == wanted)
            (seen[i].erased ? erased : others).push_back(i);
        else if (seen[i].erased && model.compare(0, wanted.size(), wanted) == 0)
            erased.push_back(i);
    }
    erased.insert(erased.end(), others.begin(), others.end());
    return erased;
}

bool upgradeModel(Surroundings& around, const String::String& model, const String::String& firmwarePath) {
    std::printf("discovering %s\n", model.c_str());
    around.discover();
    // The fleet is taken once: the reboots of each upgrade add and remove objects of the list.
    std::vector<FleetMember> seen;
    for (int i = 0; i < around.cameras().size(); ++i) {
        Camera* camera = around.cameras().at(i);
        seen.push_back({camera->getModelName(), camera->getMACAddress(), camera->getSerialNumber(),
                        camera->showsPlaceholderMAC()});
    }
    const std::vector<size_t> order = fleetOrder(seen, model.c_str());

    std::vector<Fate> fates(seen.size(), Fate::NotFound);
    std::vector<std::string> restored(seen.size());
    int erasedTried = 0;
    for (size_t index : order) {
        const FleetMember& member = seen[index];
        const int nth = member.erased ? erasedTried++ : 0;
        Camera* camera = findMember(around.cameras(), member, nth);
        if (camera == nullptr) {
            // It may only have missed the last discovery of an upgrade before it.
            around.discover();
            camera = findMember(around.cameras(), member, nth);
        }
        if (camera == nullptr) continue;
        std::printf("%s %s %s %s\n", printable(camera->getModelName()).c_str(), camera->getMACAddress(),
                    camera->getCurrentIPAddressText(), printable(camera->getManufacturerSpecificInformation()).c_str());
        const UpgradeOutcome outcome = fullUpgrade(around, camera, firmwarePath);
        fates[index] = outcome.succeeded ? Fate::Upgraded : outcome.refused ? Fate::Refused : Fate::Failed;
        if (outcome.resumedMAC)
            restored[index] = " (restored as " + *outcome.resumedMAC + " \"" + printable(*outcome.resumedSerial) + "\")";
    }
    std::printf("\n");
    std::fflush(stdout);

    const std::string ofModel = model.length() == 0 ? "" : " of model \"" + printable(model.c_str()) + "\"";
    if (order.empty()) {
        tell("no camera%s on the network\n", ofModel.c_str());
        return false;
    }
    bool all = true;
    tell("upgrade of %d camera%s%s:\n", static_cast<int>(order.size()), order.size() == 1 ? "" : "s", ofModel.c_str());
    // In the order of the first discovery.
    std::vector<size_t> listed = order;
    std::sort(listed.begin(), listed.end());
    for (size_t index : listed) {
        if (fates[index] != Fate::Upgraded) all = false;
        tell("  %s \"%s\"%s %s\n", seen[index].mac.c_str(), printable(seen[index].serial).c_str(),
             restored[index].c_str(), fateText(fates[index]));
    }
    return all;
}
