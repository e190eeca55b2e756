// File-name conventions of the operating system: the path separator and the executable suffix.
#pragma once

namespace platform {

// The character that separates path components: '\\' on Windows, '/' here.
char pathSeparator();
// What an executable's file name ends with: ".exe" on Windows, nothing here.
const char* executableSuffix();

}  // namespace platform
