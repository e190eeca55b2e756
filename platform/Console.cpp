// The parts of the console facility that do not depend on the system: a test's stand-in for messages.
#include "platform/Console.h"

#include "platform/detail/Console.h"

#include <atomic>
#include <cstdio>

namespace platform {

namespace {
std::atomic<MessageStandIn> standInFacility{nullptr};
}

void showMessage(const std::string& text, const std::string& caption, MessageButtons buttons) {
    if (MessageStandIn standIn = standInFacility.load()) {
        standIn(text, caption, buttons);
        return;
    }
    // What the console shows so far belongs above the message.
    std::fflush(stdout);
    detail::showSystemMessage(text, caption, buttons);
}

MessageStandIn replaceMessageFacility(MessageStandIn standIn) { return standInFacility.exchange(standIn); }

}  // namespace platform
