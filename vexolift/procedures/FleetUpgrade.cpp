// "-m": a fleet of cameras of one model, each upgraded exactly once, and a summary of what became of each.
#include "procedures/FleetUpgrade.h"
#include "procedures/Surroundings.h"

#include "device/CameraContainer.h"
#include "platform/Console.h"
#include "platform/Environment.h"
#include "procedures/FleetSchedule.h"
#include "procedures/FullUpgrade.h"
#include "support/ConsoleText.h"
#include "support/OutputBlocks.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const char* fateText(Fate fate) {
    switch (fate) {
        case Fate::NotFound: return "not found";
        case Fate::Upgraded: return "upgraded";
        case Fate::Failed: return "failed";
        case Fate::Refused: return "refused";
    }
    return "";
}

// Writes a held text to the console.
void writeToConsole(ConsoleStream stream, std::string_view text) {
    std::FILE* to = stream == ConsoleStream::Out ? stdout : stderr;
    if (to == stderr) std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), to);
    std::fflush(to);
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

    std::string complaint;
    const size_t limit = sideBySideLimit(platform::environmentVariable(kSideBySideVariable), order.size(), complaint);
    if (!complaint.empty()) tell("%s\n", complaint.c_str());
    // Side by side only where there are at least two cameras to serve so: one alone prints as it goes.
    const auto withIdentity = std::count_if(order.begin(), order.end(), [&seen](size_t i) { return !seen[i].erased; });
    const std::optional<SideBySide> ways = limit > 1 && withIdentity > 1 ? around.sideBySide() : std::nullopt;

    std::vector<MemberResult> results(seen.size());
    int erasedTried = 0;
    std::vector<size_t> sideBySide;
    for (size_t index : order) {
        const FleetMember& member = seen[index];
        // Cameras that lost their identity are finished first, one at a time, as they cannot be told apart.
        if (ways && !member.erased) {
            sideBySide.push_back(index);
            continue;
        }
        const int nth = member.erased ? erasedTried++ : 0;
        results[index] = upgradeMember(around, member, nth, firmwarePath);
    }
    if (!sideBySide.empty()) {
        std::fflush(stdout);
        OutputBlocks blocks(sideBySide.size(), writeToConsole, platform::standardErrorIsTerminal());
        const std::vector<MemberResult> together = upgradeSideBySide(seen, sideBySide, firmwarePath, limit, *ways, blocks);
        for (size_t k = 0; k < sideBySide.size(); ++k) results[sideBySide[k]] = together[k];
        // The list as the network is now: its objects were left alone while the cameras were served apart.
        around.discover();
        for (const MemberResult& result : together)
            if (result.error) std::rethrow_exception(result.error);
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
        if (results[index].fate != Fate::Upgraded) all = false;
        tell("  %s \"%s\"%s %s\n", seen[index].mac.c_str(), printable(seen[index].serial).c_str(),
             results[index].restored.c_str(), fateText(results[index].fate));
    }
    return all;
}
