// The console of a fleet upgrade.
#include "support/OutputBlocks.h"

OutputBlocks::OutputBlocks(size_t blocks, Writer writer, bool statusLines)
    : blocks_(blocks), writer_(std::move(writer)), statusLines_(statusLines) {}

// Out and Error texts are dropped when their block was already printed or is out of range. Person
// texts skip the blocks: they go to standard error at once, between wiping and redrawing the
// status area.
void OutputBlocks::add(size_t block, ConsoleStream stream, std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stream != ConsoleStream::Person) {
        if (block < nextToPrint_ || block >= blocks_.size()) return;
        std::vector<std::pair<ConsoleStream, std::string>>& texts = blocks_[block].texts;
        // Consecutive texts of one stream are written as one.
        if (!texts.empty() && texts.back().first == stream)
            texts.back().second += text;
        else
            texts.emplace_back(stream, std::string(text));
        return;
    }
    eraseStatus();
    writer_(ConsoleStream::Error, text);
    drawStatus();
}

void OutputBlocks::status(size_t block, std::string text) {
    // A line wider than the terminal would wrap and the area could no longer be wiped line by line.
    if (text.size() > kStatusWidth) text.resize(kStatusWidth);
    std::lock_guard<std::mutex> lock(mutex_);
    // An unchanged text returns before touching the terminal, so repeated identical updates write
    // nothing.
    if (block >= blocks_.size() || blocks_[block].status == text) return;
    eraseStatus();
    blocks_[block].status = std::move(text);
    drawStatus();
}

void OutputBlocks::finish(size_t block) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (block >= blocks_.size()) return;
    // Example: with blocks 0, 1 and 2, finishing 1 first prints nothing. When 0 finishes,
    // printReady prints 0 and then 1, and nextToPrint_ becomes 2.
    blocks_[block].finished = true;
    blocks_[block].status.clear();
    printReady();
}

void OutputBlocks::printRest() {
    std::lock_guard<std::mutex> lock(mutex_);
    eraseStatus();
    // Status texts are cleared and never redrawn, so the terminal ends with block output only.
    // Advancing nextToPrint_ makes later add calls for these blocks drop their texts.
    for (Block& block : blocks_) block.status.clear();
    while (nextToPrint_ < blocks_.size()) print(blocks_[nextToPrint_++]);
}

void OutputBlocks::printReady() {
    eraseStatus();
    while (nextToPrint_ < blocks_.size() && blocks_[nextToPrint_].finished) print(blocks_[nextToPrint_++]);
    drawStatus();
}

void OutputBlocks::print(Block& block) {
    for (const auto& [stream, text] : block.texts) writer_(stream, text);
    // The block is never printed again, because nextToPrint_ has already moved past it.
    block.texts.clear();
}

void OutputBlocks::eraseStatus() {
    if (!statusLines_ || statusDrawn_ == 0) return;
    // Up to the first status line, and everything below it wiped.
    writer_(ConsoleStream::Error, "\x1b[" + std::to_string(statusDrawn_) + "F\x1b[J");
    statusDrawn_ = 0;
}

void OutputBlocks::drawStatus() {
    if (!statusLines_) return;
    std::string area;
    for (const Block& block : blocks_) {
        if (block.status.empty()) continue;
        area += block.status + "\n";
        // Each drawn line is counted so that eraseStatus can move back by the same number. The
        // count starts from the 0 that eraseStatus left, since every caller erases first.
        ++statusDrawn_;
    }
    if (!area.empty()) writer_(ConsoleStream::Error, area);
}
