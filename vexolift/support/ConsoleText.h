// What the program writes to the console: its fixed texts past the status line, and texts that came from
// a camera, shown so that they cannot steer the terminal.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Writes the text to standard output as it is, after wiping the status line, and flushes it.
void printOut(const char* text);
// The same, formatted as printf formats.
#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((format(printf, 1, 2)))
#endif
void printOutf(const char* format, ...);

// Reasons, notices and summaries: to standard error, after what standard output holds so far, so that
// standard output keeps the program's fixed lines only.
#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((format(printf, 1, 2)))
#endif
void tell(const char* format, ...);

// An instruction that needs a person (a power switch to work) while this thread's output is held: it is
// shown at once. Nothing when the output is not held: the instruction itself is then on the console.
void tellPersonNow(const std::string& text);

// Where a text goes: standard output, standard error, or at once to the person at the console.
enum class ConsoleStream { Out, Error, Person };

// For a scope, the texts this thread writes through printOut, printOutf, tell and tellPersonNow go to the
// sink instead of the console: a camera of a fleet upgrade keeps its lines apart from the others'.
class ConsoleRedirect {
public:
    using Sink = std::function<void(ConsoleStream stream, std::string_view text)>;
    explicit ConsoleRedirect(Sink sink);
    ~ConsoleRedirect();
    ConsoleRedirect(const ConsoleRedirect&) = delete;
    ConsoleRedirect& operator=(const ConsoleRedirect&) = delete;

private:
    Sink sink_;
    const Sink* previous_;
};

// A text from the network as it may be shown: bytes 0x00-0x1F and 0x7F become "?", so that a device cannot
// send escape sequences to the terminal. Only for showing: comparisons and file names use the text itself.
std::string printable(std::string_view text);
