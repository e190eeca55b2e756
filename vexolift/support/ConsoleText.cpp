// The console's texts: fixed lines past the status line, and camera texts made safe to show.
#include "support/ConsoleText.h"

#include "support/StatusLine.h"

#include <cstdarg>
#include <cstdio>

void printOut(const char* text) {
    StatusLine::console().clear();
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void tell(const char* format, ...) {
    StatusLine::console().clear();
    std::fflush(stdout);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fflush(stderr);
}

std::string printable(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = '?';
    }
    return shown;
}
