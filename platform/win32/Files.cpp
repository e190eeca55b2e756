// Windows implementation of whole-file creation: a temporary file beside the target, written and
// flushed, then renamed to the target's name (a rename without the replace flag never replaces a file).
#include "platform/Files.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

namespace platform {

namespace {

// The system's message for error, with trailing line ends and spaces removed, or "system error"
// and the number when the system has no text.
std::string systemText(DWORD error) {
    char text[512] = {};
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                     text, sizeof text, nullptr);
    std::string result(text, n);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
        result.pop_back();
    return result.empty() ? "system error " + std::to_string(error) : result;
}

// False on any failure of GetFileAttributesA, not only for a missing path; a folder counts as
// existing.
bool exists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A new temporary file beside path that no one else has, or an invalid handle.
HANDLE createTemporary(const std::string& path, std::string& temporary, DWORD& error) {
    // Shared by all threads and calls, so each attempt in this process gets a number of its own.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // For target "data.bin" in process 412 with counter 7 this is "data.bin.412-7.tmp", the
        // form isTemporaryFileOf recognizes.
        temporary = path + "." + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++) + ".tmp";
        // CREATE_NEW fails if the name is already taken, and share mode 0 keeps anyone else from
        // opening the file while it is written.
        HANDLE file = ::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        error = ::GetLastError();
        // Only a name clash leads to another attempt; after 100 clashes the handle is invalid and
        // error holds the last clash.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
    }
    return INVALID_HANDLE_VALUE;
}

// A new temporary file beside path with exactly these bytes, flushed to the disk; its name, or nothing.
bool writeTemporary(const std::string& path, std::span<const uint8_t> bytes, std::string& temporary,
                    std::string& reason) {
    DWORD error = 0;
    HANDLE file = createTemporary(path, temporary, error);
    if (file == INVALID_HANDLE_VALUE) {
        reason = systemText(error);
        return false;
    }
    bool written = true;
    size_t done = 0;
    while (written && done < bytes.size()) {
        // Chunks of at most 1 MiB keep each count within a DWORD, whatever the total size.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        DWORD n = 0;
        if (!::WriteFile(file, bytes.data() + done, chunk, &n, nullptr)) {
            reason = systemText(::GetLastError());
            written = false;
        } else if (n == 0) {
            reason = "nothing could be written";
            written = false;
        }
        done += n;
    }
    // The bytes are flushed before the rename, so the file under the target's name never appears
    // without its content on the disk.
    if (written && !::FlushFileBuffers(file)) {
        reason = systemText(::GetLastError());
        written = false;
    }
    ::CloseHandle(file);
    // A failed temporary file is removed, so only the reason remains.
    if (!written) ::DeleteFileA(temporary.c_str());
    return written;
}

}  // namespace

NewFileResult writeNewFile(const std::string& path, std::span<const uint8_t> bytes, std::string& reason) {
    // This early check spares a temporary file; a target created after it is still caught when the
    // rename fails.
    if (exists(path)) return NewFileResult::AlreadyExists;

    std::string temporary;
    if (!writeTemporary(path, bytes, temporary, reason)) return NewFileResult::Failed;
    // Without the replace flag the rename fails when path exists by then; write-through makes it
    // return only once the move is on the disk.
    if (::MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) return NewFileResult::Written;
    const DWORD error = ::GetLastError();
    ::DeleteFileA(temporary.c_str());
    // The target appeared between the check and the rename: the same answer as the early check,
    // with the temporary file gone.
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return NewFileResult::AlreadyExists;
    reason = systemText(error);
    return NewFileResult::Failed;
}

bool replaceFile(const std::string& path, std::span<const uint8_t> bytes, std::string& reason) {
    std::string temporary;
    if (!writeTemporary(path, bytes, temporary, reason)) return false;
    // Here the replace flag lets the temporary file take the place of an existing target.
    if (::MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    reason = systemText(::GetLastError());
    ::DeleteFileA(temporary.c_str());
    return false;
}

bool isTemporaryFileOf(const std::string& target, const std::string& name) {
    // The target's name, ".", the process number, "-", a counter, ".tmp".
    const std::string suffix = ".tmp";
    // Target prefix, the dot after it, the ".tmp" end and a minimal length are checked first; the
    // middle, "412-7" in the example above, is checked below.
    if (name.size() <= target.size() + 1 + 3 + suffix.size() || name.compare(0, target.size(), target) != 0 ||
        name[target.size()] != '.' || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string middle = name.substr(target.size() + 1, name.size() - target.size() - 1 - suffix.size());
    const size_t dash = middle.find('-');
    // The dash needs digits on both sides: process number before it, counter after it.
    if (dash == std::string::npos || dash == 0 || dash + 1 == middle.size()) return false;
    // Only digits and exactly one dash are allowed in the middle.
    return std::all_of(middle.begin(), middle.end(), [](char c) { return c == '-' || (c >= '0' && c <= '9'); }) &&
           std::count(middle.begin(), middle.end(), '-') == 1;
}

bool removeFile(const std::string& path, std::string& reason) {
    if (::DeleteFileA(path.c_str())) return true;
    const DWORD error = ::GetLastError();
    // A file or folder that is not there counts as removed, so removing twice is no failure.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    reason = systemText(error);
    return false;
}

bool appendWhole(const std::string& path, std::string_view lead, std::string_view bytes, std::string& reason) {
    // Opened for appending only, the system puts every write at the end as one piece.
    HANDLE file = ::CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = systemText(::GetLastError());
        return false;
    }
    LARGE_INTEGER size{};
    // If the size cannot be read, the file is treated as not empty and lead is left out.
    const bool empty = ::GetFileSizeEx(file, &size) && size.QuadPart == 0;
    std::string whole;
    // lead is written only into an empty file, in front of the first bytes appended.
    if (empty) whole.append(lead);
    whole.append(bytes);
    DWORD written = 0;
    // lead and bytes go out in one WriteFile call, so they are never separated by another writer's
    // append.
    const BOOL ok = ::WriteFile(file, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr);
    // The error is read before CloseHandle, which could change it.
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    if (!ok) {
        reason = systemText(error);
        return false;
    }
    // A short write is a failure even though WriteFile reported success.
    if (written != whole.size()) {
        reason = "only " + std::to_string(written) + " of " + std::to_string(whole.size()) + " bytes could be written";
        return false;
    }
    return true;
}

}  // namespace platform
