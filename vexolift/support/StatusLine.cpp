// One line of status on a terminal.
#include "support/StatusLine.h"

#include "platform/Console.h"
#include "platform/Time.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// The line installed by this thread's innermost ThisThreadsStatusLine; null means the shared
// console line.
thread_local StatusLine* threadsLine = nullptr;

}  // namespace

StatusLine::StatusLine(Sink sink) : sink_(std::move(sink)) {}

StatusLine::~StatusLine() { clear(); }

StatusLine& StatusLine::console() {
    if (threadsLine != nullptr) return *threadsLine;
    // The line is built once, on the first call that has no thread line. When standard error is
    // not a terminal, the line has no sink, so show and clear do nothing. Standard output is
    // flushed before each write to keep the two streams in order.
    static StatusLine line(platform::standardErrorIsTerminal() ? Sink([](std::string_view text) {
        std::fflush(stdout);
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    })
                                                               : Sink());
    return line;
}

void StatusLine::setContext(std::string context) { context_ = std::move(context); }

void StatusLine::show(const std::string& text) {
    if (!sink_) return;
    const std::string line = context_ + text;
    std::string out = "\r" + line;
    // A shorter line must cover what the longer one before it left.
    if (line.size() < shownLength_) out += std::string(shownLength_ - line.size(), ' ');
    sink_(out);
    // shownLength_ keeps the widest line drawn since the last clear, so in the example it stays 6.
    shownLength_ = std::max(shownLength_, line.size());
}

void StatusLine::clear() {
    if (!sink_ || shownLength_ == 0) return;
    // Spaces cover the widest line drawn, and the final "\r" leaves the cursor at column 0 for the
    // next output.
    sink_("\r" + std::string(shownLength_, ' ') + "\r");
    shownLength_ = 0;
}

// Stacks like ConsoleRedirect, so scopes must end in reverse order.
ThisThreadsStatusLine::ThisThreadsStatusLine(StatusLine& line) : previous_(threadsLine) { threadsLine = &line; }

ThisThreadsStatusLine::~ThisThreadsStatusLine() { threadsLine = previous_; }

std::string shownStatusText(std::string_view raw) {
    // The line is redrawn from its start each time: what counts is the last full drawing.
    const size_t start = raw.find_last_of('\r', raw.size() > 0 && raw.back() == '\r' ? raw.size() - 2 : std::string_view::npos);
    std::string text(start == std::string_view::npos ? raw : raw.substr(start + 1));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
    return text;
}

// The earlier context is read from the line this thread sees now, and restored to that same line.
StatusContext::StatusContext(std::string context) : previous_(StatusLine::console().context()) {
    StatusLine::console().setContext(std::move(context));
}

StatusContext::~StatusContext() { StatusLine::console().setContext(previous_); }

WaitDisplay::WaitDisplay(std::string what, Sleeper sleeper)
    : what_(std::move(what)),
      sleeper_(std::move(sleeper)),
      start_(platform::monotonicMicroseconds()) {
    refresh();
}

WaitDisplay::~WaitDisplay() { StatusLine::console().clear(); }

void WaitDisplay::refresh() {
    // Whole seconds since construction, rounded down: 1999999 microseconds show as 1 s.
    const int64_t seconds = (platform::monotonicMicroseconds() - start_) / 1000000;
    StatusLine::console().show(what_ + ", " + std::to_string(seconds) + " s");
}

void WaitDisplay::sleep(uint32_t milliseconds) {
    while (milliseconds > 0) {
        // Example: 2500 ms sleeps 1000, 1000 and 500, with a refresh after each slice.
        const uint32_t slice = std::min<uint32_t>(milliseconds, 1000);
        sleeper_(slice);
        milliseconds -= slice;
        refresh();
    }
}
