// What the program writes to the console: its fixed texts past the status line, and texts that came from
// a camera, shown so that they cannot steer the terminal.
#pragma once

#include <string>
#include <string_view>

// Writes the text to standard output as it is, after wiping the status line, and flushes it.
void printOut(const char* text);

// Reasons, notices and summaries: to standard error, after what standard output holds so far, so that
// standard output keeps the program's fixed lines only.
#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((format(printf, 1, 2)))
#endif
void tell(const char* format, ...);

// A text from the network as it may be shown: bytes 0x00-0x1F and 0x7F become "?", so that a device cannot
// send escape sequences to the terminal. Only for showing: comparisons and file names use the text itself.
std::string printable(std::string_view text);
