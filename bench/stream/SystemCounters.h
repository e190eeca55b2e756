// What the stream benchmark reads from /proc: the whole machine's busy time, a process's processor time, its
// threads' wake-ups and scheduling, and the kernel's UDP receive errors of the calling thread's namespace.
#pragma once

#include <cstdint>
#include <string>

namespace streambench {

// Seconds the machine's processors were busy, all processors together, on a clock of its own: only differences
// mean anything. Taken as elapsed time times the processors less their idle and I/O-wait time, which the kernel
// measures exactly when idle; its busy columns are samples of the 250 Hz tick, which miss the short bursts of a
// receiver that wakes thousands of times a second (a third of them in a test of ours).
double machineBusySeconds();
// The same for one processor: elapsed time less its idle and I/O-wait time.
double processorBusySeconds(int processor);
// The processor whose busy time a receiver reports (VEXO_BENCH_RX_CPU), or -1.
int receivingProcessor();
// User and system seconds of a process (0 when it is gone).
double processSeconds(int pid);

// The thread of this process that used the most processor time, with its voluntary context switches (each a
// sleep it woke up from) and its scheduling, as "FIFO/50" or "OTHER/0".
struct BusiestThread {
    double seconds = 0;
    uint64_t wakeUps = 0;
    std::string scheduling = "-";
};
struct ThreadSample {
    // Per thread id: processor seconds and voluntary switches so far.
    std::string text;
};
ThreadSample sampleThreads();
BusiestThread busiestThread(const ThreadSample& before, const ThreadSample& after);

// The UDP receive-buffer errors (datagrams the kernel dropped for a full socket buffer) of this namespace.
uint64_t udpReceiveBufferErrors();

}  // namespace streambench
