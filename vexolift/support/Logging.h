// The log: one global object that appends a start record to "vexolift.log".
#pragma once

#include "support/Stringcls.h"

#include <cstdint>
#include <cstdio>

class Logging {
public:
    // Opens fileName for appending and writes the start record; a file that cannot be opened
    // leaves the object without a stream, silently.
    Logging(const char* fileName, int level);
    // Releases the names; the stream is closed by the process exit, not here.
    ~Logging() = default;
    Logging(const Logging&) = delete;
    Logging& operator=(const Logging&) = delete;

    // Accepts a trace record and writes nothing; safe from any thread.
    int trace(int level, const char* sourceFile, const char* functionName, const char* format, ...);

    bool hasStream() const { return stream != nullptr; }

private:
    FILE* stream = nullptr;
    uint8_t level = 0;
    bool flushAfterWrite = false;
    String::String userName;
    String::String computerName;
};

// The program's one log, constructed during static initialisation with "vexolift.log" and level 3.
// It lives in its own unit (LoggingInstance.cpp) so that a test that only uses the class does not
// write a log; the program's main refers to it so that the linker keeps it.
extern Logging logging;
