// String::StringTokenizer: splitting at delimiter sets, empty tokens, the used-up state.
#include "support/Stringcls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads a whole text with one delimiter set for every call, collecting each token.
std::vector<std::string> tokens(const char* text, const char* delimiters) {
    String::StringTokenizer tokenizer{String::String(text)};
    std::vector<std::string> result;
    while (tokenizer.hasMoreTokens()) result.emplace_back(tokenizer.nextToken(delimiters).c_str());
    return result;
}

struct TokenCase {
    const char* text;
    const char* delimiters;
    std::vector<std::string> expected;
};

TEST(Tokenizer, SplitsAtEveryDelimiter) {
    // Every delimiter ends a token, so adjacent delimiters give an empty one; an empty set never
    // splits.
    const std::vector<TokenCase> cases = {
        {"a;;b", ";", {"a", "", "b"}},
        {"a;", ";", {"a", ""}},
        {"", ";", {""}},
        {"abc", ";", {"abc"}},
        {";", ";", {"", ""}},
        {"a:b;c", ":;", {"a", "b", "c"}},
        {"a b", "", {"a b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(tokens(c.text, c.delimiters), c.expected) << c.text;
}

TEST(Tokenizer, DescriptorLocationWithChangingDelimiters) {
    String::StringTokenizer tokenizer{String::String("Local:a;b")};
    // The delimiter set may change from call to call: ":" for the first token, ";" after it.
    EXPECT_STREQ(tokenizer.nextToken(":").c_str(), "Local");
    EXPECT_STREQ(tokenizer.nextToken(";").c_str(), "a");
    EXPECT_TRUE(tokenizer.hasMoreTokens());
    EXPECT_STREQ(tokenizer.nextToken(";").c_str(), "b");
    EXPECT_FALSE(tokenizer.hasMoreTokens());
    // Used up: empty tokens, the state stays.
    EXPECT_STREQ(tokenizer.nextToken(";").c_str(), "");
    EXPECT_FALSE(tokenizer.hasMoreTokens());
}

TEST(Tokenizer, OwnDelimiterIsOneBlank) {
    String::StringTokenizer tokenizer{String::String("Local:cam.xml;10000;1A2B rest")};
    EXPECT_STREQ(tokenizer.nextToken(":").c_str(), "Local");
    EXPECT_STREQ(tokenizer.nextToken(";").c_str(), "cam.xml");
    EXPECT_STREQ(tokenizer.nextToken(";").c_str(), "10000");
    // Without an argument the delimiter is a single blank, splitting "1A2B rest" in two.
    EXPECT_STREQ(tokenizer.nextToken().c_str(), "1A2B");
    EXPECT_STREQ(tokenizer.nextToken().c_str(), "rest");
    EXPECT_FALSE(tokenizer.hasMoreTokens());
}

TEST(Tokenizer, KeepsItsOwnCopy) {
    String::String text("x;y");
    String::StringTokenizer tokenizer(text);
    // The tokenizer keeps its own copy, so changing text afterwards does not reach it.
    text = "changed";
    EXPECT_STREQ(tokenizer.nextToken(";").c_str(), "x");
}

}  // namespace
