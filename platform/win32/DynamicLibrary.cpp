// Windows implementation of run-time library loading.
#include "platform/DynamicLibrary.h"

#include <windows.h>

namespace platform {

void* DynamicLibrary::symbol(const std::string& name) const {
    if (!handle_.isValid()) return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_.get()), name.c_str()));
}

// Windows file names are this system's own.
std::string nativeLibraryFileName(const std::string& fileName) { return fileName; }

std::string executableDirectory() {
    char path[MAX_PATH + 1] = {};
    const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    std::string text(path, n);
    const size_t separator = text.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : text.substr(0, separator);
}

namespace {

HMODULE loadQuietly(const std::string& path) {
    // A library that cannot be loaded is a result for the caller, never a box for the user.
    const UINT previous = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = ::LoadLibraryA(path.c_str());
    ::SetErrorMode(previous);
    return module;
}

// The system's text for the last error, on one line.
std::string lastErrorText() {
    const DWORD code = ::GetLastError();
    char text[512] = {};
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                               sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
    std::string reason(text, n);
    for (char& c : reason)
        if (c == '\r' || c == '\n') c = ' ';
    return reason.empty() ? "error " + std::to_string(code) : reason + " (error " + std::to_string(code) + ")";
}

}  // namespace

DynamicLibrary DynamicLibrary::load(const std::string& fileName) {
    std::string failure;
    return load(fileName, failure);
}

DynamicLibrary DynamicLibrary::load(const std::string& fileName, std::string& failure) {
    if (fileName.empty()) {
        failure = "no library file name given";
        return {};
    }
    if (fileName.find_first_of("\\/") != std::string::npos) {
        if (HMODULE module = loadQuietly(fileName)) return DynamicLibrary(module);
        failure = "cannot load " + fileName + ": " + lastErrorText();
        return {};
    }
    // The program's own folder first, by its full path, so that the current folder (which
    // LoadLibrary searches early) can never lend us another copy.
    const std::string folder = executableDirectory();
    std::string besideReason;
    if (!folder.empty()) {
        const std::string beside = folder + "\\" + fileName;
        if (::GetFileAttributesA(beside.c_str()) != INVALID_FILE_ATTRIBUTES) {
            if (HMODULE module = loadQuietly(beside)) return DynamicLibrary(module);
            besideReason = lastErrorText() + "; ";
        }
    }
    if (HMODULE module = loadQuietly(fileName)) return DynamicLibrary(module);
    failure = "cannot load " + fileName + " (searched " + (folder.empty() ? std::string() : folder + ", then ") +
              "the system's search path): " + besideReason + lastErrorText();
    return {};
}

}  // namespace platform
