// POSIX implementation of the console facility: a message is one line on standard error.
#include "platform/Console.h"

#include "platform/detail/Console.h"

#include <cstdio>
#include <unistd.h>

namespace platform {

void detail::showSystemMessage(const std::string& text, const std::string& caption, MessageButtons) {
    if (caption.empty())
        std::fprintf(stderr, "%s\n", text.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace platform
