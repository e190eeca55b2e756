// Well-formed ".srec" files of a chosen size for the tests: S3 data records of a byte pattern, an S7
// termination record, and line feeds to make up the size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace testfiles {

// One record, without its line end: the type digit, the address bytes and the data, with the byte count and
// checksum computed here.
inline std::string srecord(char type, const std::vector<uint8_t>& address, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> body{static_cast<uint8_t>(address.size() + data.size() + 1)};
    body.insert(body.end(), address.begin(), address.end());
    body.insert(body.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8_t b : body) sum += b;
    body.push_back(static_cast<uint8_t>(~sum));
    static const char digits[] = "0123456789ABCDEF";
    std::string line = std::string("S") + type;
    for (uint8_t b : body) line += {digits[b >> 4], digits[b & 15]};
    return line;
}

// An S3 record (32-bit address) or S7 (no data), with its line feed.
inline std::string srecordLine(char type, uint32_t address, const std::vector<uint8_t>& data) {
    const std::vector<uint8_t> bytes{static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                                     static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    return srecord(type, bytes, data) + "\n";
}

// A whole S-record file of exactly `size` bytes (0: an empty file; otherwise at least 32), different for
// each seed.
inline std::vector<uint8_t> srecordFile(size_t size, uint8_t seed) {
    if (size == 0) return {};
    const std::string end = srecordLine('7', 0, {});
    const size_t recordOverhead = srecordLine('3', 0, {}).size();
    if (size < end.size() + recordOverhead + 2) throw std::invalid_argument("an S-record file needs 32 bytes");
    std::string text;
    size_t budget = size - end.size();
    uint32_t address = 0;
    while (budget >= recordOverhead + 2) {
        const size_t n = std::min<size_t>(32, (budget - recordOverhead) / 2);
        std::vector<uint8_t> data(n);
        for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(((address + i) * 7 + seed) % 251);
        text += srecordLine('3', address, data);
        address += static_cast<uint32_t>(n);
        budget -= recordOverhead + 2 * n;
    }
    text += end + std::string(budget, '\n');
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A sound firmware file for the name's ending, as the program checks it before it sends any of it: S-records
// for ".srec", a ".pof" holding the image its bit count gives, one whole XML document for ".xml", a few
// bytes for the others.
inline std::vector<uint8_t> soundFirmwareFile(const std::string& name, uint8_t seed = 1) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const auto endsWith = [&](const char* ending) {
        const std::string e(ending);
        return lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
    };
    if (endsWith(".srec")) return srecordFile(64, seed);
    if (endsWith(".pof")) {
        // The marker at 10, the bit count of the rest 21 bytes after it.
        std::vector<uint8_t> bytes(64, seed);
        bytes[10] = 0xFF;
        const uint32_t bits = (64 - 10) * 8;
        for (int i = 0; i < 4; ++i) bytes[31 + i] = static_cast<uint8_t>(bits >> (8 * i));
        return bytes;
    }
    const std::string text = endsWith(".xml") ? "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"VX1000\"/>\n"
                                              : "image";
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace testfiles
