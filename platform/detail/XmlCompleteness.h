// Private to the XML check: whether a document's markup ends complete, for a parser that does not say so
// reliably at the end of its input.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace platform::detail {

// True when the text has a root element and every element, comment, CDATA section, processing instruction
// and declaration it opens is closed by its end. Looks at the markup only (tags with their quoted attribute
// values); whether the document is well-formed is the parser's to judge. A document in UTF-16 is left to the
// parser (true). reason, when false: "line 12: the document ends inside a comment".
bool xmlEndsComplete(std::span<const uint8_t> document, std::string& reason);

}  // namespace platform::detail
