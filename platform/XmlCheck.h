// Whether bytes are one whole XML document, judged by the system's XML parser.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace platform {

enum class XmlDocument {
    Whole,        // well-formed from its first byte to its last, with one root element closed at its end
    Damaged,      // not well-formed, cut short, or empty; reason says where and what
    Unavailable,  // this system has no parser to ask; reason says why
};

// Parses the whole document (no external entity or DTD is fetched). reason: one short line such as
// "line 3, column 7: mismatched tag" for a damaged document.
XmlDocument checkXmlDocument(std::span<const uint8_t> document, std::string& reason);

}  // namespace platform
