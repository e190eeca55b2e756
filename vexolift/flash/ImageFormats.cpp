// What an image file must be before any of it goes to a flash loader.
#include "flash/ImageFormats.h"

#include "platform/ByteOrder.h"
#include "support/HexDigits.h"

#include <algorithm>

namespace flash {

namespace {

// Bytes of the address field of each record type; -1 for a type that does not exist (S4).
int addressLength(uint8_t type) {
    // The second character of a record picks its address width: S0, S1, S5 and S9 have 2 bytes,
    // S2, S6 and S8 have 3, and S3 and S7 have 4.
    switch (type) {
        case '0': case '1': case '5': case '9': return 2;
        case '2': case '6': case '8': return 3;
        case '3': case '7': return 4;
        default: return -1;
    }
}

SrecordCheck broken(size_t line, const std::string& what, size_t dataRecords) {
    return {false, "line " + std::to_string(line) + ": " + what, dataRecords};
}

// A printable rendering of one byte of the file for a reason text.
std::string shown(uint8_t c) {
    // A printable ASCII byte is shown quoted; any other byte is shown as two upper-case hex
    // digits, 0x0D as "byte 0x0D".
    if (c >= 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
    const char digits[] = "0123456789ABCDEF";
    return std::string("byte 0x") + digits[c >> 4] + digits[c & 15];
}

}  // namespace

// Lines are numbered from 1, counting blank ones, and the first fault found ends the check.
SrecordCheck checkSrecords(std::span<const uint8_t> file) {
    if (file.empty()) return {false, "the file is empty", 0};
    size_t dataRecords = 0, line = 0, at = 0;
    bool terminated = false;
    while (at < file.size()) {
        ++line;
        // end is the index of the next LF, or the file size on a last line without one; at = end +
        // 1 then steps past it and, on that last line, ends the loop.
        const size_t end = static_cast<size_t>(std::find(file.begin() + static_cast<std::ptrdiff_t>(at), file.end(), uint8_t{'\n'}) - file.begin());
        std::span<const uint8_t> text = file.subspan(at, end - at);
        at = end + 1;
        // CR LF line ends and blanks at the end of a line are no part of the record.
        while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
            text = text.first(text.size() - 1);
        // A blank line still counts in the line number, and it is allowed after the termination
        // record.
        if (text.empty()) continue;
        if (terminated) return broken(line, "a record after the termination record", dataRecords);
        if (text.size() < 2 || text[0] != 'S') return broken(line, "not an S-record", dataRecords);
        const uint8_t type = text[1];
        const int addressBytes = addressLength(type);
        if (addressBytes < 0) return broken(line, "record type " + shown(type) + " does not exist", dataRecords);

        // The byte count, then address, data and checksum, two hex digits a byte.
        const std::span<const uint8_t> digits = text.subspan(2);
        // Every character after the type is checked first, so a stray character is reported as
        // itself rather than as a short record.
        for (uint8_t c : digits)
            if (hexdigits::valueOf(static_cast<char>(c)) < 0) return broken(line, shown(c) + " is not a hex digit", dataRecords);
        // At least the count byte, and an even number of digits so that each byte has both of its
        // digits.
        if (digits.size() < 2 || digits.size() % 2 != 0) return broken(line, "the record is cut short", dataRecords);
        const auto byteAt = [&](size_t i) { return static_cast<uint32_t>(hexdigits::valueOf(static_cast<char>(digits[2 * i])) << 4 |
                                                     hexdigits::valueOf(static_cast<char>(digits[2 * i + 1]))); };
        const size_t bytes = digits.size() / 2;
        const uint32_t count = byteAt(0);
        // The count covers address, data and checksum but not itself: a count of 0x13 (19) needs
        // 20 bytes, 40 digits after the type.
        if (bytes - 1 != count)
            return broken(line, "the record holds " + std::to_string(bytes - 1) + " bytes, its count says " + std::to_string(count),
                          dataRecords);
        // Needs the address bytes plus one for the checksum, so an S1 record needs a count of at
        // least 3.
        if (count < static_cast<uint32_t>(addressBytes) + 1) return broken(line, "the record is too short for its address", dataRecords);
        uint32_t sum = 0;
        // The sum covers count, address and data, every byte but the checksum, which must be the
        // one's complement of its low byte: a sum of 0x1F3 needs a checksum of 0x0C.
        for (size_t i = 0; i + 1 < bytes; ++i) sum += byteAt(i);
        if ((~sum & 0xFF) != byteAt(bytes - 1)) return broken(line, "checksum mismatch", dataRecords);

        uint32_t address = 0;
        // The address is big-endian, taken from the bytes right after the count.
        for (int i = 0; i < addressBytes; ++i) address = address << 8 | byteAt(1 + static_cast<size_t>(i));
        switch (type) {
            case '1': case '2': case '3': ++dataRecords; break;
            case '5': case '6': {
                // The count of data records so far, in as many bits as the field has.
                const uint64_t mask = (uint64_t{1} << (8 * addressBytes)) - 1;
                if (address != (dataRecords & mask))
                    return broken(line, "the count record says " + std::to_string(address) + " data records, the file has " +
                                            std::to_string(dataRecords),
                                  dataRecords);
                break;
            }
            // Sets the flag that makes any later non-blank line a fault.
            case '7': case '8': case '9': terminated = true; break;
            default: break;  // S0: the header
        }
    }
    // The missing termination is reported before a lack of data records, so a file cut short is
    // named as such.
    if (!terminated)
        return {false, "no termination record (S7, S8 or S9) at its end: the file is cut short", dataRecords};
    if (dataRecords == 0) return {false, "no data records", dataRecords};
    return {true, "", dataRecords};
}

PofImage inspectPof(std::span<const uint8_t> file) {
    PofImage image;
    const auto marker = std::find(file.begin(), file.end(), uint8_t{0xFF});
    // Without a 0xFF byte the default layout, NoMarker, is returned with marker 0.
    if (marker == file.end()) return image;
    image.marker = static_cast<size_t>(marker - file.begin());
    // The bit count sits 21 bytes after the marker.
    if (file.size() < 25 || image.marker > file.size() - 25) {
        image.layout = PofLayout::LengthWordOutside;
        return image;
    }
    // The bit count is divided by 8, dropping any odd bits: a marker at 10 and a word of 8000 give
    // 10 + 1000 = 1010 bytes.
    image.length = image.marker + byteorder::loadLE32(file, image.marker + 21) / 8;
    // The length is 0 only when the marker is at offset 0 and the count is below 8; an image past
    // the end is reported before an empty one.
    image.layout = image.length > file.size() ? PofLayout::ImageOutside
                   : image.length == 0       ? PofLayout::EmptyImage
                                             : PofLayout::Image;
    return image;
}

std::string describePof(const PofImage& image, size_t fileSize) {
    switch (image.layout) {
        case PofLayout::Image: return {};
        case PofLayout::NoMarker: return "no byte 0xFF, so no image length";
        case PofLayout::LengthWordOutside:
            return "the file ends before the image length that follows its first byte 0xFF (offset " +
                   std::to_string(image.marker) + "): it is cut short";
        case PofLayout::ImageOutside:
            return "an image of " + std::to_string(image.length) + " bytes announced, the file holds " +
                   std::to_string(fileSize) + ": it is cut short";
        case PofLayout::EmptyImage: return "the image it announces is empty";
    }
    // Reached only for a layout value outside the enumeration.
    return {};
}

}  // namespace flash
