// The program's own text classes.
#include "support/Stringcls.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace String {

namespace {

// Always allocates n+1 bytes and writes the terminator, so even an empty text has a buffer. n must
// not be negative.
char* copyOf(const char* text, int n) {
    char* buffer = new char[static_cast<size_t>(n) + 1];
    if (n > 0) std::memcpy(buffer, text, static_cast<size_t>(n));
    buffer[n] = '\0';
    return buffer;
}

// In every const char* overload, null counts as the empty text.
int lengthOf(const char* text) { return text == nullptr ? 0 : static_cast<int>(std::strlen(text)); }

}  // namespace

// Even the default object holds a real "" buffer, so c_str never returns null.
String::String() : data_(copyOf("", 0)) {}

String::String(const char* text) {
    length_ = lengthOf(text);
    capacity_ = length_ + 1;
    data_ = copyOf(text == nullptr ? "" : text, length_);
}

String::String(const String& other)
    : capacity_(other.length_ + 1), length_(other.length_), data_(copyOf(other.data_, other.length_)) {}

String::~String() { delete[] data_; }

void String::setBytes(const char* text, int n) {
    char* fresh = copyOf(text, n);  // copy first: text may be our own buffer
    delete[] data_;
    data_ = fresh;
    length_ = n;
    // After setBytes, capacity_ is always length_+1: no spare room is kept, and each change
    // allocates anew.
    capacity_ = n + 1;
}

String& String::assign(const String& other) {
    // The guard only saves a copy, since setBytes copies before freeing anyway.
    if (this != &other) setBytes(other.data_, other.length_);
    return *this;
}

String& String::assign(const char* text) {
    setBytes(text == nullptr ? "" : text, lengthOf(text));
    return *this;
}

bool String::operator==(const String& other) const {
    // Lengths are compared first, so embedded NUL bytes count and a longer text never equals its
    // own prefix.
    return length_ == other.length_ && std::memcmp(data_, other.data_, static_cast<size_t>(length_)) == 0;
}

bool String::operator==(const char* text) const {
    int n = lengthOf(text);
    return length_ == n && std::memcmp(data_, text == nullptr ? "" : text, static_cast<size_t>(n)) == 0;
}

bool String::startsWith(const String& prefix) const {
    return prefix.length_ <= length_ && std::memcmp(data_, prefix.data_, static_cast<size_t>(prefix.length_)) == 0;
}

bool String::startsWith(const char* prefix) const {
    int n = lengthOf(prefix);
    return n <= length_ && std::memcmp(data_, prefix, static_cast<size_t>(n)) == 0;
}

bool String::endsWith(const char* suffix) const {
    int n = lengthOf(suffix);
    // n <= length_ is checked before data_+length_-n is formed, so the pointer never falls before
    // the buffer.
    return n <= length_ && std::memcmp(data_ + length_ - n, suffix, static_cast<size_t>(n)) == 0;
}

int String::find(char c, int start) const {
    // Returns -1 when c is not found, and also when start is at or past the end.
    for (int i = start; i < length_; ++i)
        if (data_[i] == c) return i;
    return -1;
}

int String::find(const char* needle, int needleLength, int start) const {
    if (needleLength > length_) return -1;
    // Only positions up to length_-needleLength are tried. Example: in "abcab", find("ab", 1)
    // tries positions 1 to 3 and returns 3. An empty needle matches at start.
    for (int i = start; i <= length_ - needleLength; ++i)
        if (std::memcmp(data_ + i, needle, static_cast<size_t>(needleLength)) == 0) return i;
    return -1;
}

int String::find(const String& needle, int start) const { return find(needle.data_, needle.length_, start); }

int String::find(const char* needle, int start) const {
    return find(needle == nullptr ? "" : needle, lengthOf(needle), start);
}

int String::findFirstOf(const String& set, int start) const {
    int best = -1;
    // Calls find once per set character and keeps the smallest hit, so the cost grows with the
    // set's size. An empty set gives -1.
    for (int k = 0; k < set.length_; ++k) {
        int at = find(set.data_[k], start);
        if (at >= 0 && (best < 0 || at < best)) best = at;
    }
    return best;
}

int String::rfind(const char* needle, int needleLength) const {
    if (needleLength > length_) return -1;
    // The search runs backwards from the last possible start. Example: rfind("ab") in "abcab"
    // returns 3.
    for (int i = length_ - needleLength; i >= 0; --i)
        if (std::memcmp(data_ + i, needle, static_cast<size_t>(needleLength)) == 0) return i;
    return -1;
}

int String::rfind(const String& needle) const { return rfind(needle.data_, needle.length_); }

int String::rfind(const char* needle) const { return rfind(needle == nullptr ? "" : needle, lengthOf(needle)); }

String String::substring(int from, int to) const {
    String result;
    // Bounds are clamped: from below 0 becomes 0, and to below 0 or past the end means the end; an
    // empty range gives "". Example: "hello".substring(1, 3) is "el".
    if (from < 0) from = 0;
    if (from >= length_) return result;
    if (to < 0 || to > length_) to = length_;
    if (from >= to) return result;
    // result is empty and to-from is positive, so resize grows it here and the memcpy fills every
    // new byte.
    result.resize(to - from);
    std::memcpy(result.data_, data_ + from, static_cast<size_t>(to - from));
    return result;
}

String String::toLower() const {
    String copy(*this);
    for (int i = 0; i < copy.length_; ++i)
        if (copy.data_[i] >= 'A' && copy.data_[i] <= 'Z') copy.data_[i] = static_cast<char>(copy.data_[i] - 'A' + 'a');
    return copy;
}

String String::toUpper() const {
    String copy(*this);
    for (int i = 0; i < copy.length_; ++i)
        if (copy.data_[i] >= 'a' && copy.data_[i] <= 'z') copy.data_[i] = static_cast<char>(copy.data_[i] - 'a' + 'A');
    return copy;
}

String String::operator+(const String& other) const {
    String result(*this);
    int oldLength = result.length_;
    // resize returns false when other is empty, and then there is nothing to copy.
    if (result.resize(oldLength + other.length_))
        std::memcpy(result.data_ + oldLength, other.data_, static_cast<size_t>(other.length_));
    return result;
}

String String::operator+(const char* text) const { return *this + String(text); }

int String::hexToInt() const {
    uint32_t value = 0;
    // Digits are read up to the first other character, in either case. Examples: "1fz" gives 31,
    // "" gives 0, and "0x1f" gives 0 because 'x' stops the loop. "123456789" keeps only
    // 0x23456789.
    for (int i = 0; i < length_; ++i) {
        char c = data_[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            break;
        value = value * 16 + digit;  // unsigned: digits beyond the eighth shift the oldest out
    }
    return static_cast<int>(value);
}

int String::toInt() const {
    // As atoi, but without its undefined overflow: the value wraps at 32 bits.
    int i = 0;
    while (i < length_ && (data_[i] == ' ' || (data_[i] >= '\t' && data_[i] <= '\r'))) ++i;
    bool negative = false;
    // Only one sign is accepted; "--5" stops after the first '-' and gives 0.
    if (i < length_ && (data_[i] == '+' || data_[i] == '-')) negative = data_[i++] == '-';
    uint32_t value = 0;
    while (i < length_ && data_[i] >= '0' && data_[i] <= '9') value = value * 10 + static_cast<uint32_t>(data_[i++] - '0');
    // Negation is done in unsigned arithmetic before the cast. Example: "-12" gives -12, while
    // "4294967295" wraps to -1.
    return static_cast<int>(negative ? 0u - value : value);
}

bool String::resize(int n) {
    // Equal or shorter lengths are refused, so this only ever grows the text.
    if (n <= length_) return false;
    char* fresh = new char[static_cast<size_t>(n) + 1];
    // The terminator is copied too, and the new bytes after it are zeroed, so byte n is always a
    // terminator.
    std::memcpy(fresh, data_, static_cast<size_t>(length_) + 1);
    // The caller fills the new characters; we still terminate, so the buffer is never unbounded.
    std::memset(fresh + length_ + 1, 0, static_cast<size_t>(n - length_));
    delete[] data_;
    data_ = fresh;
    length_ = n;
    capacity_ = n + 1;
    return true;
}

Printf::Printf(String format, ...) {
    va_list args;
    va_start(args, format);
    this->format(format.c_str(), args);
    va_end(args);
}

Printf::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    this->format(format, args);
    va_end(args);
}

void Printf::format(const char* format, va_list args) {
    // The work area of 4096 bytes serves the usual short texts; a longer result is formatted a
    // second time into a buffer of its own size, so nothing is cut and nothing is overrun.
    char work[4096];
    va_list again;
    va_copy(again, args);
    // vsnprintf returns the full length needed even when it cuts the output, and that length
    // decides whether a second pass is needed.
    int n = std::vsnprintf(work, sizeof work, format == nullptr ? "" : format, args);
    if (n < 0) {
        va_end(again);
        return;  // an encoding error: the text stays empty
    }
    // Example: a 5000-character result gives n=5000, which is not below 4096. It is then formatted
    // again into 5001 bytes from the copied list, since args is already spent.
    if (n < static_cast<int>(sizeof work)) {
        setBytes(work, n);
    } else {
        char* large = new char[static_cast<size_t>(n) + 1];
        std::vsnprintf(large, static_cast<size_t>(n) + 1, format, again);
        setBytes(large, n);
        delete[] large;
    }
    va_end(again);
}

// The default delimiter set is a single space.
StringTokenizer::StringTokenizer(const String& text) : text_(text), delimiters_(" "), position_(0) {}

String StringTokenizer::nextToken(const String& delimiters) {
    // Example: "a,,b" with "," gives "a", "", "b", and then hasMoreTokens is false. "a," gives "a"
    // then "", and an empty text gives one empty token.
    if (!hasMoreTokens()) return String();
    int start = position_;
    int end = text_.findFirstOf(delimiters, start);
    // After the last token, position_ becomes -1, which is what hasMoreTokens tests.
    position_ = end < 0 ? -1 : end + 1;
    return text_.substring(start, end);
}

}  // namespace String
