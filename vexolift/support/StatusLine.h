// One line of status on a terminal: redrawn in place, wiped when done, never mixed into standard output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class StatusLine {
public:
    // Receives raw text for one terminal line ("\r" returns to its start).
    using Sink = std::function<void(std::string_view text)>;

    // Without a sink nothing is shown.
    explicit StatusLine(Sink sink = {});
    ~StatusLine();
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    // The program's line: standard error when it is a terminal; nothing otherwise, so that logs and
    // scripts see only what the program prints. A thread that has a line of its own (ThisThreadsStatusLine)
    // gets that one.
    static StatusLine& console();

    bool enabled() const { return static_cast<bool>(sink_); }
    // A text shown in front of every line, such as the step of a longer procedure ("2/5 ...: ").
    void setContext(std::string context);
    const std::string& context() const { return context_; }
    void show(const std::string& text);
    // Wipes the line; nothing is left on the terminal. Call before writing anything else there.
    void clear();

private:
    Sink sink_;
    std::string context_;
    size_t shownLength_ = 0;
};

// For a scope, the console line of this thread is the given one: each camera of a fleet upgrade shows
// its own line.
class ThisThreadsStatusLine {
public:
    explicit ThisThreadsStatusLine(StatusLine& line);
    ~ThisThreadsStatusLine();
    ThisThreadsStatusLine(const ThisThreadsStatusLine&) = delete;
    ThisThreadsStatusLine& operator=(const ThisThreadsStatusLine&) = delete;

private:
    StatusLine* previous_;
};

// The text a status line's raw output leaves on its line ("" once it is wiped).
std::string shownStatusText(std::string_view raw);

// Sets the console line's context for a scope and puts the earlier one back.
class StatusContext {
public:
    explicit StatusContext(std::string context);
    ~StatusContext();
    StatusContext(const StatusContext&) = delete;
    StatusContext& operator=(const StatusContext&) = delete;

private:
    std::string previous_;
};

// A wait shown on the console's line: what we wait for and the seconds spent, wiped when the wait
// ends. The waits it shows may be long (a camera being power-cycled by hand); CTRL-C ends them.
class WaitDisplay {
public:
    using Sleeper = std::function<void(uint32_t milliseconds)>;
    // sleeper: what waits; the caller's, so that a wait can be followed without waiting.
    WaitDisplay(std::string what, Sleeper sleeper);
    ~WaitDisplay();
    WaitDisplay(const WaitDisplay&) = delete;
    WaitDisplay& operator=(const WaitDisplay&) = delete;

    // Sleeps, showing the time spent at least once a second.
    void sleep(uint32_t milliseconds);
    void refresh();

private:
    std::string what_;
    Sleeper sleeper_;
    int64_t start_;
};
