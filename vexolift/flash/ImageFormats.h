// What an image file must be before any of it goes to a flash loader: an ".srec" file whole down to its
// termination record, a ".pof" file that holds the image its length word announces. Pure functions over the
// file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace flash {

// An ".srec" file: records of Motorola S-record text, one a line (LF or CR LF; blank lines are passed over),
// each with its byte count and checksum right, at least one data record (S1, S2, S3), the counts of S5 and
// S6 records matching, and a termination record (S7, S8, S9) with nothing but blank lines after it: a copy
// cut short lacks it.
struct SrecordCheck {
    bool whole = false;
    std::string reason;  // for a file that is not whole: where and what, "line 12: checksum mismatch"
    size_t dataRecords = 0;
};
SrecordCheck checkSrecords(std::span<const uint8_t> file);

// A ".pof" file's image: it ends where the bit count 21 bytes after the first 0xFF byte says.
enum class PofLayout {
    Image,              // the image lies inside the file and is not empty
    NoMarker,           // the file holds no byte 0xFF
    LengthWordOutside,  // the file ends before the bit count
    ImageOutside,       // the image the count gives is longer than the file
    EmptyImage,         // the count gives an image of no bytes
};
struct PofImage {
    PofLayout layout = PofLayout::NoMarker;
    size_t marker = 0;  // offset of the first 0xFF byte
    uint64_t length = 0;  // the image length the count gives (also when it lies outside the file)
};
PofImage inspectPof(std::span<const uint8_t> file);
// One short line on what is wrong; empty for an image.
std::string describePof(const PofImage& image, size_t fileSize);

}  // namespace flash
