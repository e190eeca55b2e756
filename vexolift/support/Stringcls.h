// The program's own text classes: growable text, formatting constructor, tokenizer.
#pragma once

#include <cstdarg>

namespace String {

// A byte text that owns its buffer; copies are deep and every operation that yields text
// returns a new object and leaves its operands unchanged.
class String {
public:
    String();
    String(const char* text);  // NOLINT: implicit, as C texts are used where texts are expected
    String(const String& other);
    ~String();

    String& operator=(const String& other) { return assign(other); }
    String& operator=(const char* text) { return assign(text); }
    String& assign(const String& other);
    String& assign(const char* text);

    int length() const { return length_; }
    const char* c_str() const { return data_; }

    bool operator==(const String& other) const;
    bool operator==(const char* text) const;

    bool startsWith(const String& prefix) const;
    bool startsWith(const char* prefix) const;
    bool endsWith(const char* suffix) const;

    int find(char c, int start) const;
    int find(const String& needle, int start = 0) const;
    int find(const char* needle, int start = 0) const;
    int findFirstOf(const String& set, int start) const;
    int rfind(const String& needle) const;
    int rfind(const char* needle) const;

    String substring(int from, int to) const;
    String substring(int from) const { return substring(from, -1); }

    String toLower() const;
    String toUpper() const;

    String operator+(const String& other) const;
    String operator+(const char* text) const;

    int hexToInt() const;
    int toInt() const;

    // Grows the text to n characters; the caller fills the new ones at once. False (and no
    // change) when n is not greater than the current length.
    bool resize(int n);

protected:
    // Replaces the text with n bytes from text.
    void setBytes(const char* text, int n);

private:
    int find(const char* needle, int needleLength, int start) const;
    int rfind(const char* needle, int needleLength) const;

    int capacity_ = 1;
    int length_ = 0;
    char* data_ = nullptr;
};

// A text built by formatting, with the conversions of the C library's sprintf. The result is
// kept whole whatever its length.
class Printf : public String {
public:
    Printf(String format, ...);
    Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    void format(const char* format, va_list args);
};

// Splits a text into tokens at delimiter characters; adjacent delimiters yield empty tokens.
class StringTokenizer {
public:
    explicit StringTokenizer(const String& text);

    bool hasMoreTokens() const { return position_ >= 0; }
    String nextToken(const String& delimiters);
    String nextToken() { return nextToken(delimiters_); }

private:
    String text_;
    String delimiters_;
    int position_ = 0;
};

}  // namespace String
