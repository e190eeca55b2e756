// When a camera told to restart counts as restarted: tables of answer sequences, written as letters on a
// time line, and the signs a privilege read gives.
#include "procedures/RestartRule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One letter per look, each look taking the time its kind takes on the wire:
//   S probe answered by the camera as it was (1 ms)     O probe answered by another identity (1 ms)
//   n probe unanswered (100 ms)                           f probe not sent (0 ms)
//   H privilege read back as ours (1 ms)                  F privilege read back free (1 ms)
//   D privilege read refused, not the holder (1 ms)       E privilege read answered with another status (1 ms)
//   x privilege read unanswered (600 ms)                  _ 100 ms of nothing between looks
// The command left at 0 and was acknowledged, unless the sequence begins with "!".
std::vector<RestartLook> looksOf(const std::string& script, int64_t& commandAt) {
    std::vector<RestartLook> looks;
    commandAt = 0;
    int64_t now = 0;
    bool taken = true;
    for (char letter : script) {
        int64_t takes = 1000;
        RestartSign sign = RestartSign::ProbeSame;
        switch (letter) {
            case '!': taken = false; continue;
            case '_': now += 100000; continue;
            case 'S': sign = RestartSign::ProbeSame; break;
            case 'O': sign = RestartSign::ProbeOther; break;
            case 'n': sign = RestartSign::ProbeNone; takes = 100000; break;
            case 'f': sign = RestartSign::ProbeFailed; takes = 0; break;
            case 'H': sign = RestartSign::PrivilegeOurs; break;
            case 'F': sign = RestartSign::PrivilegeNotOurs; break;
            case 'D': sign = RestartSign::PrivilegeNotOurs; break;
            case 'E': sign = RestartSign::PrivilegeAnswered; break;
            case 'x': sign = RestartSign::PrivilegeNone; takes = 600000; break;
            default: ADD_FAILURE() << "no such letter: " << letter; continue;
        }
        if (looks.empty() && taken) looks.push_back({0, 0, RestartSign::PrivilegeOurs});
        looks.push_back({now, now + takes, sign});
        now += takes;
    }
    return looks;
}

// The letters repeated n times.
std::string times(const std::string& letters, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += letters;
    return out;
}

struct Case {
    const char* what;
    std::string looks;
    RestartVerdict verdict;
    const char* reason;  // a part of the reason, for Restarted
};

TEST(RestartRule, AnswersSequencesAndTheirVerdicts) {
    const Case cases[] = {
        // Lost answers are no restart.
        {"three lost probe answers", "nHnHnH", RestartVerdict::Waiting, ""},
        {"every probe answer lost while the privilege is still ours", times("nH_", 60), RestartVerdict::Waiting, ""},
        {"three lost rounds of both", times("nx", 3), RestartVerdict::Waiting, ""},
        {"a lossy link: a round now and then gets through", times("nxnxnxSH", 6), RestartVerdict::Waiting, ""},
        {"silence of 3.5 s with one answer in the middle", times("nx", 3) + "S" + times("nx", 3), RestartVerdict::Waiting,
         ""},
        {"the camera lingers answering, then a few answers are lost", times("SH_", 15) + "nxnx", RestartVerdict::Waiting,
         ""},
        {"probes that could not be sent count for nothing", times("f_", 100), RestartVerdict::Waiting, ""},
        {"an answer with another status only shows the camera up", times("nE", 20), RestartVerdict::Waiting, ""},
        // The answers prove it.
        {"another identity at its address", "SHSHO", RestartVerdict::Restarted, "another identity"},
        {"the placeholder answers after lost rounds", "nxnxO", RestartVerdict::Restarted, "another identity"},
        {"the privilege we held is free again: it restarted at its address", "SHnxnxSF", RestartVerdict::Restarted,
         "control privilege"},
        {"another host holds it now", "SHnxnxD", RestartVerdict::Restarted, "control privilege"},
        {"free right after the acknowledged command", "SF", RestartVerdict::Restarted, "control privilege"},
        // A privilege that could have lapsed proves nothing: 6 s and more since it was last ours.
        {"free, but only after 7 s of silence that already proved it", times("nx", 10) + "SF", RestartVerdict::Restarted,
         "silent"},
        {"free, but never seen ours", "!SF", RestartVerdict::Waiting, ""},
        {"ours, then 6.5 s of a camera answering with other statuses, then free", "SH" + times("E_", 65) + "SF",
         RestartVerdict::Waiting, ""},
        // Silence that loss cannot explain.
        {"five silent rounds of probe and read", times("nx", 5), RestartVerdict::Restarted, "silent"},
        {"silence with probes only: 30 probes over 3 s", times("n", 30), RestartVerdict::Restarted, "silent"},
        {"29 silent probes are under 3 s", times("n", 29), RestartVerdict::Waiting, ""},
        {"lingering, then silent", times("SH_", 10) + times("nx", 5), RestartVerdict::Restarted, "silent"},
        {"four silent rounds take 2.8 s: not yet", times("nx", 4), RestartVerdict::Waiting, ""},
        {"the read is silent but the probes are few", "n" + std::string(6, 'x'), RestartVerdict::Waiting, ""},
        // The camera keeps answering as before for 30 s: it did not restart.
        {"answers for 30 s", times("SH_", 300), RestartVerdict::StillUp, ""},
        {"answers with losses for 30 s", times("SHnH_", 150), RestartVerdict::StillUp, ""},
    };
    for (const Case& c : cases) {
        int64_t commandAt = 0;
        const auto looks = looksOf(c.looks, commandAt);
        const RestartJudgement judgement = judgeRestart(commandAt, looks);
        EXPECT_EQ(judgement.verdict, c.verdict) << c.what;
        EXPECT_NE(std::string(judgement.reason).find(c.reason), std::string::npos) << c.what << ": " << judgement.reason;
    }
}

TEST(RestartRule, APrivilegeReadSaysOursFreeOtherOrNothing) {
    struct Read {
        int status;
        uint32_t value;
        RestartSign sign;
    };
    const Read reads[] = {
        {0, 3, RestartSign::PrivilegeOurs},
        {0, 0x80000003, RestartSign::PrivilegeOurs},  // switch-over fields beside our access bits
        {0, 0, RestartSign::PrivilegeNotOurs},
        {0, 2, RestartSign::PrivilegeNotOurs},         // control without exclusive access: not what we wrote
        {0x8006, 0, RestartSign::PrivilegeNotOurs},    // refused: another host holds exclusive access
        {0x8FFF, 0, RestartSign::PrivilegeAnswered},
        {-101, 0, RestartSign::PrivilegeNone},
        {-13, 0, RestartSign::PrivilegeNone},
    };
    for (const Read& read : reads)
        EXPECT_EQ(privilegeSign(read.status, read.value, 3), read.sign) << read.status << " " << read.value;
}

}  // namespace
