// Files that must appear whole or not at all, and their removal.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

enum class NewFileResult {
    Written,        // the file now exists with exactly these bytes
    AlreadyExists,  // a file of that name was there (or appeared meanwhile); it is left as it was
    Failed,         // nothing was created; reason says why
};

// Creates the file at path with exactly these bytes, never replacing a file that exists. The bytes go
// to a temporary file beside it first, are flushed to the disk, and only then does the file appear
// under its name, so that a crash, a full disk or a failed write never leaves a short file there.
// reason receives the system's text when the result is Failed.
NewFileResult writeNewFile(const std::string& path, std::span<const uint8_t> bytes, std::string& reason);

// Puts a file with exactly these bytes at path, replacing one that is there: written and flushed beside it
// first, then renamed over it, so that the path holds the old bytes or the new ones, never a part. False
// (reason says why) when nothing was changed.
bool replaceFile(const std::string& path, std::span<const uint8_t> bytes, std::string& reason);

// Adds bytes at the end of the file, creating it when missing, in one write in append mode: several writers,
// in this process or others, each land whole, and a crash leaves all of it or nothing. When the file is empty,
// lead goes in front of the bytes in that same write. False (reason says why) when it could not be opened or
// not all was written.
bool appendWhole(const std::string& path, std::string_view lead, std::string_view bytes, std::string& reason);

// Whether the file name (no folder) is one of the temporary files that writeNewFile and replaceFile make
// beside the file named target (no folder): what a write that was killed half way leaves behind.
bool isTemporaryFileOf(const std::string& target, const std::string& name);

// Removes the file; true when it is gone (also when it was not there).
bool removeFile(const std::string& path, std::string& reason);

}  // namespace platform
