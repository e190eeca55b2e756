// POSIX implementation of run-time library loading.
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace platform {

// Null when nothing is loaded or dlsym does not find the name.
void* DynamicLibrary::symbol(const std::string& name) const {
    if (!handle_.isValid()) return nullptr;
    return ::dlsym(handle_.get(), name.c_str());
}

// Examples: "plugins/Foo.DLL" gives "plugins/libFoo.so" and "foo" gives "libfoo.so". "foo.so.1",
// ".dll" and any name ending in a slash come back unchanged.
std::string nativeLibraryFileName(const std::string& fileName) {
    const size_t slash = fileName.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    if (base.empty()) return fileName;
    std::string lower = base;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.size() > 4 && lower.ends_with(".dll"))
        base.resize(base.size() - 4);
    else if (base.find('.') != std::string::npos)
        return fileName;
    return folder + "lib" + base + ".so";
}

std::string executableDirectory() {
    char path[PATH_MAX];
    // readlink writes no terminator, so n gives the length. The result is the folder without a
    // trailing slash, or empty on failure.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    std::string text(path, static_cast<size_t>(n));
    const size_t slash = text.find_last_of('/');
    return slash == std::string::npos ? std::string() : text.substr(0, slash);
}

DynamicLibrary DynamicLibrary::load(const std::string& fileName) {
    std::string failure;
    return load(fileName, failure);
}

// RTLD_NOW resolves every symbol at load time, so a library with a missing dependency fails here
// rather than at its first call. RTLD_LOCAL keeps its symbols out of later lookups.
DynamicLibrary DynamicLibrary::load(const std::string& fileName, std::string& failure) {
    const std::string name = nativeLibraryFileName(fileName);
    // Empty only when fileName is empty, because every other name gains at least "lib" and ".so".
    if (name.empty()) {
        failure = "no library file name given";
        return {};
    }
    const auto systemReason = [] {
        const char* text = ::dlerror();
        return std::string(text != nullptr ? text : "unknown reason");
    };
    if (name.find('/') != std::string::npos) {
        if (void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) return DynamicLibrary(handle);
        failure = "cannot load " + name + ": " + systemReason();
        return {};
    }
    // As Windows does, the program's own folder comes before the system's search path.
    const std::string folder = executableDirectory();
    std::string besideReason;
    if (!folder.empty()) {
        const std::string beside = folder + "/" + name;
        // The access check stops a file that simply isn't there from adding a reason to the
        // message.
        if (::access(beside.c_str(), F_OK) == 0) {
            if (void* handle = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return DynamicLibrary(handle);
            // Saved now, because the next dlopen replaces what dlerror reports.
            besideReason = systemReason() + "; ";
        }
    }
    if (void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) return DynamicLibrary(handle);
    failure = "cannot load " + name + " (searched " + (folder.empty() ? std::string() : folder + ", then ") +
              "the system's library path): " + besideReason + systemReason();
    return {};
}

}  // namespace platform
