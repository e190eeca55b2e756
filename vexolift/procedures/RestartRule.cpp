// When a camera told to restart has restarted.
#include "procedures/RestartRule.h"

namespace {

// GigE Vision's status for an access the camera refuses to anybody but the holder of the privilege.
constexpr int kAccessDenied = 0x8006;
// The privilege's access bits (exclusive, control); the rest are switch-over fields.
constexpr uint32_t kAccessBits = 0x3;

bool answered(RestartSign sign) {
    return sign == RestartSign::ProbeSame || sign == RestartSign::ProbeOther || sign == RestartSign::PrivilegeOurs ||
           sign == RestartSign::PrivilegeNotOurs || sign == RestartSign::PrivilegeAnswered;
}

}  // namespace

RestartSign privilegeSign(int status, uint32_t value, uint32_t ourMode) {
    if (status < 0) return RestartSign::PrivilegeNone;
    if (status == kAccessDenied) return RestartSign::PrivilegeNotOurs;
    if (status != 0) return RestartSign::PrivilegeAnswered;
    return (value & kAccessBits) == (ourMode & kAccessBits) ? RestartSign::PrivilegeOurs : RestartSign::PrivilegeNotOurs;
}

RestartJudgement judgeRestart(int64_t commandAt, const std::vector<RestartLook>& looks) {
    // When the last request that the camera took as ours left: the grant cannot lapse before that plus the
    // heartbeat time-out. None yet: a privilege read proves nothing.
    bool oursSeen = false;
    int64_t oursSent = 0;
    // The silence: since the last answer of any kind (the command's acknowledge to begin with).
    int64_t lastAnswer = commandAt;
    int silentProbes = 0;
    int64_t latest = commandAt;
    for (const RestartLook& look : looks) {
        latest = look.done > latest ? look.done : latest;
        if (answered(look.sign)) {
            lastAnswer = look.done;
            silentProbes = 0;
        }
        switch (look.sign) {
            case RestartSign::ProbeOther: return {RestartVerdict::Restarted, "another identity answers at its address"};
            case RestartSign::PrivilegeOurs:
                oursSeen = true;
                oursSent = look.sent;
                break;
            case RestartSign::PrivilegeNotOurs:
                if (oursSeen && look.done - oursSent < kPrivilegeProofMicroseconds)
                    return {RestartVerdict::Restarted, "it no longer knows the control privilege we held"};
                break;
            case RestartSign::ProbeNone: ++silentProbes; break;
            case RestartSign::ProbeSame:
            case RestartSign::ProbeFailed:
            case RestartSign::PrivilegeAnswered:
            case RestartSign::PrivilegeNone: break;
        }
        if (silentProbes >= kRestartSilentProbes && look.done - lastAnswer >= kRestartSilenceMicroseconds)
            return {RestartVerdict::Restarted, "it was silent for longer than lost answers explain"};
    }
    if (latest - commandAt >= kRestartGiveUpMicroseconds) return {RestartVerdict::StillUp, ""};
    return {};
}
