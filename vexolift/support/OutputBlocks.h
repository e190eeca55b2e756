// The console of a fleet upgrade: each camera's texts held as one block and printed whole, in the order a
// one-at-a-time run prints them; instructions for a person at once; one status line per camera.
#pragma once

#include "support/ConsoleText.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class OutputBlocks {
public:
    // Writes a text to standard output (Out) or standard error (Error) and flushes it.
    using Writer = std::function<void(ConsoleStream stream, std::string_view text)>;

    // blocks: how many, in printing order. statusLines: standard error is a terminal, where the status
    // lines are drawn (below everything else, redrawn in place).
    OutputBlocks(size_t blocks, Writer writer, bool statusLines);

    // A text of the block, held until the block is printed. Person texts are written at once.
    void add(size_t block, ConsoleStream stream, std::string_view text);
    // The block's status line, cut to kStatusWidth characters; "" takes it away.
    void status(size_t block, std::string text);
    // The block is complete: it and every complete block after it are printed once the blocks before
    // them are.
    void finish(size_t block);
    // Prints every block not yet printed, in order, complete or not: nothing is lost at an early end.
    void printRest();

    static constexpr size_t kStatusWidth = 79;

private:
    struct Block {
        std::vector<std::pair<ConsoleStream, std::string>> texts;
        std::string status;
        bool finished = false;
    };
    // With the lock held.
    void printReady();
    void print(Block& block);
    void eraseStatus();
    void drawStatus();

    std::mutex mutex_;
    std::vector<Block> blocks_;
    Writer writer_;
    bool statusLines_;
    size_t nextToPrint_ = 0;
    size_t statusDrawn_ = 0;  // lines the status area takes on the terminal now
};
