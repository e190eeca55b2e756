// The XML check through the system's parser: whole documents pass, and every way a descriptor file is
// damaged (empty, cut short anywhere, not well-formed) is found, with the place it was found.
#include "platform/XmlCheck.h"

#include "UnderWine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

platform::XmlDocument check(const std::string& text, std::string& reason) {
    return platform::checkXmlDocument({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, reason);
}

// A descriptor file as cameras ship them, shortened.
const std::string kDescriptor =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<RegisterDescription ModelName=\"VX-1000\" VendorName=\"Tarvane\" SchemaMajorVersion=\"1\">\r\n"
    "  <!-- device control -->\r\n"
    "  <Category Name=\"Root\"><pFeature>Width</pFeature></Category>\r\n"
    "  <Integer Name=\"Width\"><Value>640</Value><Min>16</Min><Max>4096</Max></Integer>\r\n"
    "  <StringReg Name=\"Text\"><Address>0x0048</Address><Length>16</Length><![CDATA[a<b]]></StringReg>\r\n"
    "</RegisterDescription>\r\n";

TEST(XmlCheck, WholeDocumentsPass) {
    const std::string whole[] = {
        kDescriptor,
        "<a/>",
        "<a>text &amp; &#65; &lt;</a>\n\n",
        "\xEF\xBB\xBF<?xml version=\"1.0\"?><a b='1'/>",  // with a byte-order mark
        "<a><b/></a><!-- after the root --><?pi data?>\n",
        "<!DOCTYPE a SYSTEM \"http://example.invalid/a.dtd\"><a/>",  // nothing is fetched
        "<p:a xmlns:p=\"urn:x\"><p:b/></p:a>",
    };
    for (const std::string& text : whole) {
        std::string reason = "stale";
        EXPECT_EQ(check(text, reason), platform::XmlDocument::Whole) << text << ": " << reason;
        EXPECT_EQ(reason, "");
    }
}

TEST(XmlCheck, DamagedDocumentsAreFoundWithTheirPlace) {
    struct Case {
        std::string text;
        bool wineTakesIt = false;  // Wine's XmlLite falls short of Windows' here
    };
    const Case damaged[] = {
        {""},
        {"\n  \n"},
        {"<?xml version=\"1.0\"?>\n"},  // no root element
        {"<a>"},                          // left open
        {"<a><b></b>"},                   // left open after a closed child
        {"<a><b>"},                       // two left open
        {"<a></b>"},                      // mismatched
        {"<a><b></a></b>"},               // crossed
        {"<a"},                           // cut inside a tag
        {"<a x=\"1></a>"},                // quote never closed
        {"<a/><b/>"},                     // a second root
        {"<a/>junk"},
        {"just text"},
        {"<a><!-- -- --></a>"},
        {std::string("<a>\0</a>", 8)},    // a NUL byte
        {"<a>&undefined;</a>", true},
        {"<a x='1' x='2'/>", true},
        {"<a>\x01</a>", true},            // a control character
        {"<a>\xC3\x28</a>", true},        // not UTF-8
        {"<a xmlns:p=\"u\"><q:b/></a>", true},  // a prefix never declared
    };
    for (const Case& c : damaged) {
        if (c.wineTakesIt && runsUnderWine()) continue;
        std::string reason;
        EXPECT_EQ(check(c.text, reason), platform::XmlDocument::Damaged) << c.text;
        EXPECT_NE(reason.find("line "), std::string::npos) << c.text << ": " << reason;
    }
}

TEST(XmlCheck, ADescriptorCutAnywhereIsDamaged) {
    // Every cut before the last ">" of the root leaves the document incomplete.
    const size_t end = kDescriptor.rfind('>');
    for (size_t cut = 0; cut <= end; ++cut) {
        std::string reason;
        EXPECT_EQ(check(kDescriptor.substr(0, cut), reason), platform::XmlDocument::Damaged) << "cut at " << cut;
    }
    std::string reason;
    EXPECT_EQ(check(kDescriptor.substr(0, end + 1), reason), platform::XmlDocument::Whole) << reason;
}

}  // namespace
