// The progress line of an image upload: bytes sent of total, rate, and the camera's programming time.
#include "flash/UploadProgress.h"

#include <algorithm>
#include <cstdio>
#include <utility>

UploadProgress::UploadProgress(Sink sink, Clock clock)
    : ownLine_(std::move(sink)), line_(&ownLine_), clock_(std::move(clock)) {}

UploadProgress::UploadProgress(StatusLine* line, Clock clock) : line_(line), clock_(std::move(clock)) {}

UploadProgress::~UploadProgress() { clear(); }

void UploadProgress::start(uint64_t totalBytes) {
    if (!shown()) return;
    total_ = totalBytes;
    sent_ = 0;
    startTime_ = clock_();
    // -1 means programming() has not run yet; its first call records when sending ended.
    sendEndTime_ = -1;
    lastDraw_ = startTime_;
    line_->show("sending 0 of " + std::to_string(total_) + " bytes");
}

void UploadProgress::sent(uint64_t bytesSent) {
    if (!shown()) return;
    sent_ = bytesSent;
    const int64_t now = clock_();
    // The last byte is drawn even inside the redraw interval, so the line always ends on the full
    // count.
    const bool last = sent_ >= total_;
    if (!last && now - lastDraw_ < kRedrawIntervalMicroseconds) return;
    lastDraw_ = now;
    // An empty image shows 100% instead of dividing by zero; 150 of 400 bytes truncates to 37%.
    const unsigned percent = total_ == 0 ? 100u : static_cast<unsigned>(sent_ * 100 / total_);
    line_->show("sending " + std::to_string(sent_) + " of " + std::to_string(total_) + " bytes (" +
         std::to_string(percent) + "%)" + rateText(now));
}

void UploadProgress::programming() {
    if (!shown()) return;
    const int64_t now = clock_();
    const bool first = sendEndTime_ < 0;
    // The rate is measured up to the end of sending, so it stays fixed while the camera programs;
    // seconds truncate, so 2.9 s shows "2 s".
    if (first) sendEndTime_ = now;
    if (!first && now - lastDraw_ < kRedrawIntervalMicroseconds) return;
    lastDraw_ = now;
    line_->show("sent " + std::to_string(sent_) + " bytes" + rateText(sendEndTime_) + ", camera programming, " +
         std::to_string((now - sendEndTime_) / 1000000) + " s");
}

void UploadProgress::clear() {
    if (line_ != nullptr) line_->clear();
}

std::string UploadProgress::rateText(int64_t now) const {
    const int64_t elapsed = now - startTime_;
    // No rate until time has passed and a byte has gone, which also avoids dividing by zero.
    if (elapsed <= 0 || sent_ == 0) return {};
    const double bytesPerSecond = static_cast<double>(sent_) * 1e6 / static_cast<double>(elapsed);
    char text[48];
    // For example, 3145728 bytes in 2 s is 1572864 B/s, shown as ", 1.50 MiB/s"; slower rates use
    // KiB/s.
    if (bytesPerSecond >= 1024.0 * 1024.0)
        std::snprintf(text, sizeof text, ", %.2f MiB/s", bytesPerSecond / (1024.0 * 1024.0));
    else
        std::snprintf(text, sizeof text, ", %.1f KiB/s", bytesPerSecond / 1024.0);
    return text;
}
