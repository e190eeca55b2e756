// Libraries loaded by file name at run time, and their entry points looked up by name.
#pragma once

#include "platform/UniqueHandle.h"

#include <string>

namespace platform {

// A move-only owner of one loaded library; unloads it when destroyed.
class DynamicLibrary {
public:
    DynamicLibrary() = default;

    // Loads a library by its Windows file name ("Name.dll"), which is first mapped to this system's
    // name (nativeLibraryFileName). A bare name is looked for in the directory of the running
    // executable first and then along the system's search path; a name with a folder is loaded
    // from there only. Not loaded (isLoaded false) when neither succeeds.
    static DynamicLibrary load(const std::string& fileName);
    // The same; when the library is not loaded, failure says why in one line without a newline: the file
    // name tried, the folders searched and the system's reason.
    static DynamicLibrary load(const std::string& fileName, std::string& failure);

    bool isLoaded() const { return handle_.isValid(); }
    // The entry point of that name, or null.
    void* symbol(const std::string& name) const;
    void unload() { handle_.reset(); }

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    LibraryHandle handle_;
};

// "Name.dll" (any letter case of ".dll") and a bare "Name" become "libName.so"; a folder in front
// is kept; any other name is used as it is.
std::string nativeLibraryFileName(const std::string& fileName);

// The folder that holds the running executable, without a trailing separator; empty if unknown.
std::string executableDirectory();

}  // namespace platform
