// The progress line of an image upload: bytes sent of total, rate, and the camera's programming time.
#include "flash/UploadProgress.h"

#include "platform/Console.h"

#include <algorithm>
#include <cstdio>
#include <utility>

UploadProgress::UploadProgress(Sink sink, Clock clock) : sink_(std::move(sink)), clock_(std::move(clock)) {}

UploadProgress::~UploadProgress() { clear(); }

UploadProgress::Sink UploadProgress::standardErrorSink() {
    if (!platform::standardErrorIsTerminal()) return {};
    return [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    };
}

void UploadProgress::start(uint64_t totalBytes) {
    if (!sink_) return;
    total_ = totalBytes;
    sent_ = 0;
    startTime_ = clock_();
    sendEndTime_ = -1;
    lastDraw_ = startTime_;
    draw("sending 0 of " + std::to_string(total_) + " bytes");
}

void UploadProgress::sent(uint64_t bytesSent) {
    if (!sink_) return;
    sent_ = bytesSent;
    const int64_t now = clock_();
    const bool last = sent_ >= total_;
    if (!last && now - lastDraw_ < kRedrawIntervalMicroseconds) return;
    lastDraw_ = now;
    const unsigned percent = total_ == 0 ? 100u : static_cast<unsigned>(sent_ * 100 / total_);
    draw("sending " + std::to_string(sent_) + " of " + std::to_string(total_) + " bytes (" +
         std::to_string(percent) + "%)" + rateText(now));
}

void UploadProgress::programming() {
    if (!sink_) return;
    const int64_t now = clock_();
    const bool first = sendEndTime_ < 0;
    if (first) sendEndTime_ = now;
    if (!first && now - lastDraw_ < kRedrawIntervalMicroseconds) return;
    lastDraw_ = now;
    draw("sent " + std::to_string(sent_) + " bytes" + rateText(sendEndTime_) + ", camera programming, " +
         std::to_string((now - sendEndTime_) / 1000000) + " s");
}

void UploadProgress::clear() {
    if (!sink_ || shownLength_ == 0) return;
    sink_("\r" + std::string(shownLength_, ' ') + "\r");
    shownLength_ = 0;
}

void UploadProgress::draw(const std::string& line) {
    std::string text = "\r" + line;
    // A shorter line must cover what the longer one before it left.
    if (line.size() < shownLength_) text += std::string(shownLength_ - line.size(), ' ');
    sink_(text);
    shownLength_ = std::max(shownLength_, line.size());
}

std::string UploadProgress::rateText(int64_t now) const {
    const int64_t elapsed = now - startTime_;
    if (elapsed <= 0 || sent_ == 0) return {};
    const double bytesPerSecond = static_cast<double>(sent_) * 1e6 / static_cast<double>(elapsed);
    char text[48];
    if (bytesPerSecond >= 1024.0 * 1024.0)
        std::snprintf(text, sizeof text, ", %.2f MiB/s", bytesPerSecond / (1024.0 * 1024.0));
    else
        std::snprintf(text, sizeof text, ", %.1f KiB/s", bytesPerSecond / 1024.0);
    return text;
}
