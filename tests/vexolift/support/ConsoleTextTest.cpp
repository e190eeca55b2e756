// Texts from the network shown on the console: control bytes cannot reach the terminal.
#include "support/ConsoleText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ConsoleText, ControlBytesOfACameraTextShowAsQuestionMarks) {
    struct Case {
        std::string text, shown;
    };
    const Case cases[] = {
        {"VX-1000", "VX-1000"},
        {"\x1b[2J\x1b]0;owned\x07", "?[2J?]0;owned?"},
        {std::string("a\0b", 3), "a?b"},
        {"\t\r\n\x1f\x7f", "?????"},
        {" ~\x80\xff", " ~\x80\xff"},  // bytes above 0x7F stay: they are not control codes on their own
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(printable(c.text), c.shown);
}

}  // namespace
