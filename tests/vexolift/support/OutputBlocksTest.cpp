// The console of a fleet upgrade: held blocks in order, instructions at once, status lines only on a
// terminal; and the redirection that feeds it from each camera's thread.
#include "support/ConsoleText.h"
#include "support/OutputBlocks.h"
#include "support/StatusLine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What reached the console, each stream apart and both in the order written ("O:" and "E:" marks).
struct Console {
    // out and err hold each stream's text; both interleaves them with marks so order across
    // streams can be checked.
    std::string out, err, both;
    // The callback OutputBlocks prints through; every text it writes lands here.
    OutputBlocks::Writer writer() {
        return [this](ConsoleStream stream, std::string_view text) {
            (stream == ConsoleStream::Out ? out : err) += text;
            both += (stream == ConsoleStream::Out ? "O:" : "E:") + std::string(text);
        };
    }
};

TEST(OutputBlocksTest, BlocksArePrintedWholeInTheirOrderOnceDone) {
    Console console;
    // Three blocks, numbered 0 to 2, and no terminal, so no status lines are drawn.
    OutputBlocks blocks(3, console.writer(), false);
    blocks.add(1, ConsoleStream::Out, "b1\n");
    blocks.add(0, ConsoleStream::Out, "a1\n");
    blocks.add(1, ConsoleStream::Error, "b why\n");
    blocks.add(1, ConsoleStream::Out, "b2\n");
    // Block 1 is done but block 0 is not, so nothing may be printed yet.
    blocks.finish(1);
    EXPECT_EQ(console.both, "") << "the block before it is not done";
    blocks.add(0, ConsoleStream::Out, "a2\n");
    blocks.finish(0);
    // Finishing block 0 releases blocks 0 and 1 in order; inside block 1 the Out and Error texts
    // keep the order they were added in.
    EXPECT_EQ(console.both, "O:a1\na2\nO:b1\nE:b why\nO:b2\n");
    blocks.add(2, ConsoleStream::Out, "c\n");
    blocks.finish(2);
    EXPECT_EQ(console.out, "a1\na2\nb1\nb2\nc\n");
    EXPECT_EQ(console.err, "b why\n");
}

TEST(OutputBlocksTest, InstructionsForAPersonAreWrittenAtOnce) {
    Console console;
    OutputBlocks blocks(2, console.writer(), false);
    // Out text in a block is held until the block is finished and printed in its turn.
    blocks.add(1, ConsoleStream::Out, "\ndisconnect device from power\n");
    blocks.add(1, ConsoleStream::Person, "camera 0030531a0b02 (192.168.10.12): disconnect device from power\n");
    // The Person text goes out at once on the error stream, though neither block is finished.
    EXPECT_EQ(console.both, "E:camera 0030531a0b02 (192.168.10.12): disconnect device from power\n");
    blocks.finish(1);
    blocks.finish(0);
    // The Person text does not enter the block: out holds only the held line.
    EXPECT_EQ(console.out, "\ndisconnect device from power\n") << "the held line stays in its block";
}

TEST(OutputBlocksTest, StatusLinesAreDrawnOnlyOnATerminalAndNeverMixIntoTheBlocks) {
    // The same calls run twice, without and with a terminal.
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "no terminal");
        Console console;
        OutputBlocks blocks(2, console.writer(), terminal);
        blocks.status(0, "cam a: 1/4 programming");
        blocks.status(1, "cam b: 2/4 rebooting");
        blocks.add(0, ConsoleStream::Out, "a\n");
        blocks.finish(0);
        // A 200-character status line is cut to kStatusWidth, as the checks below show.
        blocks.status(1, std::string(200, 'x'));
        blocks.finish(1);
        // Status lines never reach out, in either case.
        EXPECT_EQ(console.out, "a\n");
        if (!terminal) {
            EXPECT_EQ(console.err, "");
            continue;
        }
        // Two lines drawn, wiped before the block, the one left drawn again, and wiped at the end.
        EXPECT_NE(console.err.find("cam a: 1/4 programming\ncam b: 2/4 rebooting\n"), std::string::npos) << console.err;
        // ESC[2F moves the cursor up two lines to their start and ESC[J erases to the end of the
        // screen: both status lines go before the block text.
        EXPECT_NE(console.err.find("\x1b[2F\x1b[J"), std::string::npos);
        EXPECT_NE(console.err.find(std::string(OutputBlocks::kStatusWidth, 'x') + "\n"), std::string::npos);
        EXPECT_EQ(console.err.find(std::string(OutputBlocks::kStatusWidth + 1, 'x')), std::string::npos);
        // At the end the one line still drawn is wiped, leaving nothing of the status area.
        EXPECT_TRUE(console.err.ends_with("\x1b[1F\x1b[J")) << "nothing of the status area is left";
        // The offset 9 is "E:" plus the 7 bytes of the two escape sequences, so the block text
        // follows the wipe directly.
        EXPECT_EQ(console.both.find("O:a\n"), console.both.find("E:\x1b[2F\x1b[J") + 9) << "the area was wiped first";
    }
}

TEST(OutputBlocksTest, AnEarlyEndPrintsEveryBlockInOrder) {
    Console console;
    OutputBlocks blocks(3, console.writer(), false);
    // Block 0 is never finished and block 1 never written to, yet printRest prints all that was
    // added, in block order.
    blocks.add(2, ConsoleStream::Out, "c\n");
    blocks.add(0, ConsoleStream::Out, "a\n");
    blocks.finish(2);
    blocks.printRest();
    EXPECT_EQ(console.out, "a\nc\n");
}

TEST(ConsoleRedirectTest, TheThreadsTextsGoToItsSinkUntilTheScopeEnds) {
    std::string seen;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    {
        // While redirect lives, this thread's printOut, tell and tellPersonNow reach the sink
        // instead of the console.
        ConsoleRedirect redirect([&seen](ConsoleStream stream, std::string_view text) {
            // Marks: O for Out, E for Error, P for Person.
            seen += (stream == ConsoleStream::Out ? "O:" : stream == ConsoleStream::Error ? "E:" : "P:") + std::string(text);
        });
        printOut("full upgrade\n");
        printOutf("programming %s\n", "VX_1_2.bin");
        tell("the camera %s\n", "left");
        tellPersonNow("power\n");
    }
    // With no redirect, tellPersonNow writes nothing to stderr: the captured stderr below is
    // empty.
    tellPersonNow("nobody holds this thread's output: the instruction is on the console already\n");
    printOut("after\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Without the redirect, printOut goes to stdout.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "after\n");
    EXPECT_EQ(seen, "O:full upgrade\nO:programming VX_1_2.bin\nE:the camera left\nP:power\n");
}

TEST(ConsoleRedirectTest, ALineOfTheThreadsOwnFollowsWhatTheProgressShows) {
    std::string shown;
    // own stores the text shownStatusText makes of each raw text it is given.
    StatusLine own([&shown](std::string_view raw) { shown = shownStatusText(raw); });
    {
        // While scope lives, StatusLine::console() on this thread resolves to own.
        ThisThreadsStatusLine scope(own);
        StatusLine::console().show("sending 10 of 20 bytes");
        EXPECT_EQ(shown, "sending 10 of 20 bytes");
        StatusLine::console().show("camera programming");
        EXPECT_EQ(shown, "camera programming");
        StatusLine::console().clear();
        // clear reaches own as an empty text.
        EXPECT_EQ(shown, "");
    }
    // Once the scope ends, console() no longer resolves to own.
    EXPECT_NE(&StatusLine::console(), &own);
}

}  // namespace
