// Whether a document's markup ends complete, the check made before a parser that does not say so at the end
// of its input: whole documents with every kind of markup, and the same documents cut short.
#include "platform/detail/XmlCompleteness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool complete(const std::string& text, std::string& reason) {
    return platform::detail::xmlEndsComplete({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, reason);
}

TEST(XmlCompleteness, WholeDocumentsWithEveryKindOfMarkup) {
    const std::string whole[] = {
        "<a/>",
        "<?xml version=\"1.0\"?>\n<a x=\"1>2\" y='</a>'><b/>text<c></c></a>\n",
        "<!DOCTYPE a [\n <!ENTITY e \"<a>\"> <!-- ] > --> <!ELEMENT a ANY>\n]>\n<a>&e;</a>",
        "<a><![CDATA[ <b> ]] > ]]><!-- <c> --><?pi <d>?></a><!-- after -->",
        std::string("\xFF\xFE<\0a\0/\0>\0", 10),  // UTF-16: left to the parser
    };
    for (const std::string& text : whole) {
        std::string reason;
        EXPECT_TRUE(complete(text, reason)) << text << ": " << reason;
    }
}

TEST(XmlCompleteness, CutShortAnywhere) {
    struct Case {
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"", "line 1: no element found"},
        {"<?xml version=\"1.0\"?>\n\n", "line 3: no element found"},
        {std::string(64, '\0'), "no element found"},
        {"<a>", "the document ends with 1 element left open"},
        {"<a><b></b>\n", "line 2: the document ends with 1 element left open"},
        {"<a><b>", "the document ends with 2 elements left open"},
        {"<a><b x=\"1>", "the document ends inside a start tag"},
        {"<a></b", "the document ends inside an end tag"},
        {"<a><!-- c ->", "the document ends inside a comment"},
        {"<a><![CDATA[ x ]]", "the document ends inside a CDATA section"},
        {"<?xml version=\"1.0\"", "the document ends inside a processing instruction"},
        {"<!DOCTYPE a [ <!ENTITY e \"x\"> ", "the document ends inside a declaration"},
    };
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_FALSE(complete(c.text, reason)) << c.text;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.text << ": " << reason;
    }
}

}  // namespace
