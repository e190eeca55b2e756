// The progress line of an image upload: bytes sent of total, rate, and the camera's programming time.
#pragma once

#include "support/StatusLine.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class UploadProgress {
public:
    using Sink = StatusLine::Sink;
    // Microseconds on a clock that never jumps.
    using Clock = std::function<int64_t()>;

    // The line is redrawn at most this often, and whenever the last byte has been sent.
    static constexpr int64_t kRedrawIntervalMicroseconds = 100000;

    // Draws on a line of its own; with an empty sink nothing is shown and the clock is never read.
    UploadProgress(Sink sink, Clock clock);
    // Draws on the given line (none: nothing is shown).
    UploadProgress(StatusLine* line, Clock clock);
    ~UploadProgress();
    UploadProgress(const UploadProgress&) = delete;
    UploadProgress& operator=(const UploadProgress&) = delete;

    void start(uint64_t totalBytes);
    void sent(uint64_t bytesSent);
    // Called while we poll the camera for completion.
    void programming();
    // Wipes the line; nothing is left on the terminal.
    void clear();

private:
    bool shown() const { return line_ != nullptr && line_->enabled(); }
    std::string rateText(int64_t now) const;

    StatusLine ownLine_;
    StatusLine* line_;
    Clock clock_;
    uint64_t total_ = 0;
    uint64_t sent_ = 0;
    int64_t startTime_ = 0;
    int64_t sendEndTime_ = -1;
    int64_t lastDraw_ = 0;
};
