// The XML check on Linux: Expat parses the document whole and says where it breaks off.
#include "platform/XmlCheck.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace platform {

namespace {

struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

}  // namespace

XmlDocument checkXmlDocument(std::span<const uint8_t> document, std::string& reason) {
    // With namespaces, as XmlLite reads a document on Windows: a prefix never declared is an error on both.
    const std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreateNS(nullptr, '|'));
    if (!parser) {
        reason = "the XML parser could not be started (out of memory)";
        return XmlDocument::Unavailable;
    }
    // Expat never fetches an external entity without a handler for it, and we set none. The last piece is
    // marked final, so that a document that ends inside an element, a tag or before its root is an error.
    bool final = false;
    do {
        const size_t piece = std::min<size_t>(document.size(), INT_MAX);
        final = piece == document.size();
        if (XML_Parse(parser.get(), reinterpret_cast<const char*>(document.data()), static_cast<int>(piece),
                      final ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            reason = "line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
                     std::to_string(XML_GetCurrentColumnNumber(parser.get()) + 1) + ": " +
                     XML_ErrorString(XML_GetErrorCode(parser.get()));
            return XmlDocument::Damaged;
        }
        document = document.subspan(piece);
    } while (!final);
    reason.clear();
    return XmlDocument::Whole;
}

}  // namespace platform
