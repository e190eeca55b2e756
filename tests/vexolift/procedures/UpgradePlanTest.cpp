// The plans of the full upgrade as tables: what each kind of upgrade does in which order, what is printed
// after each step, and how an interrupted upgrade is finished.
#include "procedures/UpgradePlan.h"

#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using K = StepKind;
using F = FileRole;
using P = UpgradeProgress;

PlanStep reboot(bool placeholder = false) { return {K::Reboot, F::None, placeholder, true}; }
PlanStep program(F file, bool line, P marks = P::Started) { return {K::Program, file, false, line, marks}; }
PlanStep step(K kind) { return {kind}; }

// Case C after its first reboot: the images, the reboot that may meet the erased camera, the restore, the
// descriptor file and the reboot that takes the restored identity.
const std::vector<PlanStep> kImagesOn = {
    program(F::Srec, true, P::SrecProgrammed), program(F::Pof, false, P::PofProgrammed), reboot(true),
    step(K::Restore), program(F::Xml, false), step(K::SettleDescriptor), step(K::RebootIfRestored)};

std::vector<PlanStep> after(std::vector<PlanStep> head, const std::vector<PlanStep>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST(UpgradePlan, EachKindOfUpgradeHasItsStepsInTheirOrder) {
    struct Case {
        UpgradeCase kind;
        std::vector<PlanStep> plan;
    };
    const Case cases[] = {
        {UpgradeCase::Ge2, {reboot(), program(F::Ge2, true), reboot()}},
        {UpgradeCase::BinAndXml, {reboot(), program(F::Bin, true), reboot(), program(F::Xml, true)}},
        // Every reboot of case C may meet a camera without its identity: an erasing image stored by an
        // interrupted run takes effect at the first restart already.
        {UpgradeCase::SrecPofXml, after({reboot(true)}, kImagesOn)},
        {UpgradeCase::None, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(upgradePlan(c.kind), c.plan) << static_cast<int>(c.kind);
}

TEST(UpgradePlan, AnInterruptedUpgradeProgramsAgainUnlessBothImagesWereStored) {
    struct Case {
        UpgradeProgress progress;
        std::vector<PlanStep> plan;
    };
    const Case cases[] = {
        {P::Started, after({reboot(true)}, kImagesOn)},
        // The .srec alone is no proof of what the camera holds now that the .pof ran after it.
        {P::SrecProgrammed, after({reboot(true)}, kImagesOn)},
        // Both stored and the camera restarted since (it shows the placeholder): the restore is next.
        {P::PofProgrammed, {step(K::Restore), program(F::Xml, false), step(K::SettleDescriptor), step(K::RebootIfRestored)}},
        // A restore left pending: the images took effect; only the restore again, and what follows it.
        {P::RestorePending, {step(K::Restore), program(F::Xml, false), step(K::SettleDescriptor), step(K::RebootIfRestored)}},
        {P::SensorRestorePending,
         {step(K::Restore), program(F::Xml, false), step(K::SettleDescriptor), step(K::RebootIfRestored)}},
    };
    for (const Case& c : cases) EXPECT_EQ(resumePlan(c.progress), c.plan) << static_cast<int>(c.progress);
}

TEST(UpgradePlan, StepsNameTheirFilesOnTheStatusLine) {
    // A folder in the platform's own form: the label shows the file's name alone.
    const std::string folder = std::string("fw") + platform::pathSeparator();
    FirmwareFiles files;
    files.srec = (folder + "VX1000_2_13.srec").c_str();
    files.pof = (folder + "VX1000_2_13.pof").c_str();
    files.xml = (folder + "VX1000_2_13.xml").c_str();
    const std::vector<PlanStep> plan = upgradePlan(UpgradeCase::SrecPofXml);
    std::vector<std::string> labels;
    for (const PlanStep& s : plan) labels.push_back(stepLabel(s, files));
    EXPECT_EQ(labels, (std::vector<std::string>{"rebooting", "programming VX1000_2_13.srec",
                                                "programming VX1000_2_13.pof", "rebooting",
                                                "restoring calibration data", "programming VX1000_2_13.xml",
                                                "the camera stores the descriptor file",
                                                "rebooting with the restored identity"}));
    EXPECT_STREQ(stepFile(plan[2], files).c_str(), (folder + "VX1000_2_13.pof").c_str());
    EXPECT_STREQ(stepFile(plan[0], files).c_str(), "");
}

}  // namespace
