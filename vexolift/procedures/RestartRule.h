// When a camera told to restart has restarted, judged from what it answered since the command. No camera, no
// clock of its own: a sequence of looks in, a verdict out, tested as a table of answer sequences.
//
// A lossy link drops answers, and a camera goes on answering for a while after it acknowledged the command,
// so neither a few lost answers nor a few answers of the old camera tell anything. What does:
// - another identity answering a probe at the camera's address (it came back erased, or as another);
// - the control channel privilege that we held when we sent the command, read back as not ours, while the
//   camera cannot have let it lapse yet: it ends a grant only at a restart, on the holder's own release, or
//   once no command of the holder reached it for the heartbeat time-out;
// - silence that loss cannot explain: no answer of any kind for kRestartSilenceMicroseconds and at least
//   kRestartSilentProbes probes in a row.
#pragma once

#include <cstdint>
#include <vector>

// What one look at the camera showed.
enum class RestartSign {
    ProbeSame,          // a probe was answered by the camera as it was
    ProbeOther,         // a probe was answered at its address by another identity
    ProbeNone,          // a probe got no answer
    ProbeFailed,        // the probe could not be sent: says nothing of the camera
    PrivilegeOurs,      // the control channel privilege read back as the one we hold (or our write was taken)
    PrivilegeNotOurs,   // read back as free or held by another host, or our read was refused as not the holder's
    PrivilegeAnswered,  // the camera answered the read with some other status: it is up, nothing more
    PrivilegeNone,      // the read got no answer
};

struct RestartLook {
    int64_t sent;  // microseconds, when the request left
    int64_t done;  // when its answer came, or the wait for it ended
    RestartSign sign;
};

enum class RestartVerdict {
    Waiting,    // nothing proves it yet
    Restarted,  // the answers, or the silence, prove it
    StillUp,    // kRestartGiveUpMicroseconds after the command the camera still answers as before
};

struct RestartJudgement {
    RestartVerdict verdict = RestartVerdict::Waiting;
    const char* reason = "";  // for Restarted: what proved it
};

// Below the heartbeat time-out the session writes (8 s), with room for a camera whose clock runs fast.
inline constexpr int64_t kPrivilegeProofMicroseconds = 6LL * 1000 * 1000;
// Long enough that a link losing half of all datagrams would have let something through: each second brings
// a probe and a three-try read, about six exchanges.
inline constexpr int64_t kRestartSilenceMicroseconds = 3LL * 1000 * 1000;
inline constexpr int kRestartSilentProbes = 5;
inline constexpr int64_t kRestartGiveUpMicroseconds = 30LL * 1000 * 1000;

// The verdict on the looks since the command, in the order they were taken. commandAt: when the reboot
// command left; the silence and the limit count from there.
RestartJudgement judgeRestart(int64_t commandAt, const std::vector<RestartLook>& looks);

// The sign of a read of the control channel privilege: status 0 and the value read, or the camera's status
// or the library's negative code. ourMode: the privilege value the session wrote.
RestartSign privilegeSign(int status, uint32_t value, uint32_t ourMode);
