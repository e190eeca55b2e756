// POSIX implementation of the console facility.
#include "platform/Console.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace platform {

namespace {
std::atomic<MessageStandIn> standInFacility{nullptr};
}

void showMessage(const std::string& text, const std::string& caption, MessageButtons buttons) {
    if (MessageStandIn standIn = standInFacility.load()) {
        standIn(text, caption, buttons);
        return;
    }
    std::fflush(stdout);
    if (caption.empty())
        std::fprintf(stderr, "%s\n", text.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

MessageStandIn replaceMessageFacility(MessageStandIn standIn) { return standInFacility.exchange(standIn); }

}  // namespace platform
