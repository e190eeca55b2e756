// The result-code messages of the update procedures.
#include "procedures/Procedures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A result code and its exact text, newline included.
struct MessageCase {
    int code;
    const char* message;
};

TEST(ResultMessages, TheTable) {
    const std::vector<MessageCase> cases = {
        {3, "TL missing\n"},       {2, "not compatible\n"}, {1, "invalid file\n"},  {0, "done\n"},
        {-1, "connect failed\n"},  {-2, "upload failed\n"}, {-3, "flash failed\n"}, {-10, "file not found\n"},
        {-11, "file to large\n"},
    };
    // Codes next to the table's ranges and far outside it have no message and give nullptr.
    for (const auto& c : cases) EXPECT_STREQ(resultMessage(c.code), c.message) << c.code;
    for (int code : {4, -4, -9, -12, 100, -201}) EXPECT_EQ(resultMessage(code), nullptr) << code;
}

// An unknown code prints nothing, so 42 vanishes between the two messages; the flush makes the
// buffered text reach the capture before it is read.
TEST(ResultMessages, PrintedOnStandardOutputOrNotAtAll) {
    testing::internal::CaptureStdout();
    printResultMessage(-11);
    printResultMessage(42);
    printResultMessage(0);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "file to large\ndone\n");
}

}  // namespace
