// The console's texts: fixed lines past the status line, and camera texts made safe to show.
#include "support/ConsoleText.h"

#include "support/StatusLine.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

// The sink of this thread's innermost ConsoleRedirect, or null when the thread writes to the
// console. It is thread_local, so a redirect on one camera's thread never catches texts from
// another thread.
thread_local const ConsoleRedirect::Sink* redirected = nullptr;

std::string formatted(const char* format, va_list arguments) {
    va_list again;
    va_copy(again, arguments);
    // The length is measured with a copy of the list because a va_list can be walked only once.
    // The original list is kept for the real pass. A length of 0 or a formatting failure gives "".
    const int length = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (length <= 0) return {};
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, arguments);
    return std::string(text.data(), static_cast<size_t>(length));
}

}  // namespace

// Redirects stack: the constructor remembers the enclosing sink and the destructor puts it back.
// Nested redirects on one thread must therefore end in reverse order.
ConsoleRedirect::ConsoleRedirect(Sink sink) : sink_(std::move(sink)), previous_(redirected) { redirected = &sink_; }

ConsoleRedirect::~ConsoleRedirect() { redirected = previous_; }

void printOut(const char* text) {
    if (redirected != nullptr) {
        (*redirected)(ConsoleStream::Out, text);
        return;
    }
    // The status line is wiped first, so the text starts at column 0 and not after the line's
    // leftover characters.
    StatusLine::console().clear();
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void printOutf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = formatted(format, arguments);
    va_end(arguments);
    printOut(text.c_str());
}

void tell(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // With a redirect, the text is formatted into a string because the sink takes finished text,
    // not a format.
    if (redirected != nullptr) {
        const std::string text = formatted(format, arguments);
        va_end(arguments);
        (*redirected)(ConsoleStream::Error, text);
        return;
    }
    StatusLine::console().clear();
    // Standard output is flushed first, so on a shared terminal this text follows what was printed
    // before it.
    std::fflush(stdout);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fflush(stderr);
}

void tellPersonNow(const std::string& text) {
    if (redirected != nullptr) (*redirected)(ConsoleStream::Person, text);
}

std::string printable(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Example: "a\x1b[2J" becomes "a?[2J". Bytes 0x80 and up pass unchanged.
        if (u < 0x20 || u == 0x7F) c = '?';
    }
    return shown;
}
