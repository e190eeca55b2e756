// Whether a document's markup ends complete: every element and construct it opens is closed.
#include "platform/detail/XmlCompleteness.h"

#include <algorithm>
#include <string_view>

namespace platform::detail {

namespace {

// Counts the elements left open in one left-to-right pass over the markup; at_ is where the next
// search for '<' starts, and each skip moves it past the construct it handled.
class Scanner {
public:
    explicit Scanner(std::span<const uint8_t> text) : text_(reinterpret_cast<const char*>(text.data()), text.size()) {}

    bool run(std::string& reason) {
        size_t open = 0;
        bool rootSeen = false;
        // Each search resumes at at_, so a '<' inside a skipped comment, CDATA section or quoted
        // attribute value is never taken for a tag.
        while ((at_ = text_.find('<', at_)) != std::string_view::npos) {
            const std::string_view rest = text_.substr(at_);
            // The longer openers are tested first because "<!" also matches "<!--" and
            // "<![CDATA[", and "<" matches everything.
            if (rest.starts_with("<!--")) {
                if (!skipPast("-->", 4)) return cut("a comment", reason);
            } else if (rest.starts_with("<![CDATA[")) {
                if (!skipPast("]]>", 9)) return cut("a CDATA section", reason);
            } else if (rest.starts_with("<?")) {
                if (!skipPast("?>", 2)) return cut("a processing instruction", reason);
            } else if (rest.starts_with("<!")) {
                if (!skipTag(true)) return cut("a declaration", reason);
            } else if (rest.starts_with("</")) {
                if (!skipTag()) return cut("an end tag", reason);
                // End tags only lower the count, never below zero, and their names are not matched
                // against the start tags.
                if (open > 0) --open;
            } else {
                // After skipTag, at_ is one past the '>', so at_ - 2 is the character before it:
                // for "<a/>" that is '/', and nothing is counted.
                if (!skipTag()) return cut("a start tag", reason);
                rootSeen = true;
                // "<name/>" opens nothing.
                if (text_[at_ - 2] != '/') ++open;
            }
        }
        if (!rootSeen) {
            reason = where(text_.size()) + "no element found";
            return false;
        }
        if (open > 0) {
            reason = where(text_.size()) + "the document ends with " + std::to_string(open) + " element" +
                     (open == 1 ? "" : "s") + " left open";
            return false;
        }
        return true;
    }

private:
    // Moves past the end marker of the construct that begins here; false when the text ends first.
    bool skipPast(std::string_view end, size_t opener) {
        // Searching from at_ + opener keeps the opener's own characters out of the match: "<!-->"
        // is not closed, while "<!---->" closes at offset 4 and at_ becomes 7.
        const size_t found = text_.find(end, at_ + opener);
        if (found == std::string_view::npos) return false;
        at_ = found + end.size();
        return true;
    }
    // A tag ends at the first ">" outside its quoted attribute values; a declaration ("<!DOCTYPE ... [ ... ]>")
    // at the first one outside its quoted texts, comments and the brackets of its internal subset.
    bool skipTag(bool declaration = false) {
        char quote = 0;
        int brackets = 0;
        for (size_t i = at_ + 1; i < text_.size(); ++i) {
            const char c = text_[i];
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (declaration && text_.substr(i).starts_with("<!--")) {
                const size_t end = text_.find("-->", i + 4);
                if (end == std::string_view::npos) return false;
                // i lands on the '>' of "-->" and the loop's increment steps past it, so a '>'
                // inside the comment never ends the declaration.
                i = end + 2;
            } else if (declaration && (c == '[' || c == ']')) {
                // An unmatched ']' leaves the count at zero, so a later '>' can still end the
                // declaration.
                brackets += c == '[' ? 1 : (brackets > 0 ? -1 : 0);
            } else if (c == '>' && brackets == 0) {
                at_ = i + 1;
                return true;
            }
        }
        return false;
    }
    bool cut(const char* what, std::string& reason) const {
        // A cut is always reported at the text's last line, since the construct ran to the end of
        // the text.
        reason = where(text_.size()) + "the document ends inside " + what;
        return false;
    }
    std::string where(size_t offset) const {
        const size_t line = 1 + static_cast<size_t>(std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
        return "line " + std::to_string(line) + ": ";
    }

    std::string_view text_;
    size_t at_ = 0;
};

// Judges only the first two bytes: either byte-order mark, or a zero byte beside a non-zero one,
// as an ASCII character stored in two bytes gives.
bool utf16(std::span<const uint8_t> d) {
    if (d.size() < 2) return false;
    return (d[0] == 0xFF && d[1] == 0xFE) || (d[0] == 0xFE && d[1] == 0xFF) || (d[0] == 0 && d[1] != 0) ||
           (d[0] != 0 && d[1] == 0);
}

}  // namespace

bool xmlEndsComplete(std::span<const uint8_t> document, std::string& reason) {
    // Documents shorter than two bytes are never taken for UTF-16 and go to the scanner.
    if (utf16(document)) return true;
    return Scanner(document).run(reason);
}

}  // namespace platform::detail
