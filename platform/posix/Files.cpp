// POSIX implementation of whole-file creation: a temporary file beside the target, written, flushed, then
// hard-linked under the target's name (link refuses to replace a file) and unlinked.
#include "platform/Files.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

std::string systemText(int error) { return std::strerror(error); }

bool writeAll(int fd, std::span<const uint8_t> bytes, std::string& reason) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = systemText(errno);
            return false;
        }
        if (n == 0) {
            reason = "nothing could be written";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The folder that holds path, for flushing the new name to the disk.
std::string folderOf(const std::string& path) {
    std::vector<char> copy(path.begin(), path.end());
    copy.push_back('\0');
    return ::dirname(copy.data());
}

// A new temporary file beside path with exactly these bytes, flushed to the disk; its name, or nothing.
bool writeTemporary(const std::string& path, std::span<const uint8_t> bytes, std::string& temporary,
                    std::string& reason) {
    temporary = path + ".XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        reason = systemText(errno);
        return false;
    }
    temporary = name.data();
    // Readable like any file the program writes; mkstemp makes it private to the owner.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);

    bool written = writeAll(fd, bytes, reason);
    if (written && ::fsync(fd) != 0) {
        reason = systemText(errno);
        written = false;
    }
    if (::close(fd) != 0 && written) {
        reason = systemText(errno);
        written = false;
    }
    if (!written) ::unlink(temporary.c_str());
    return written;
}

// The new name is on the disk once the folder that holds it is.
void flushFolderOf(const std::string& path) {
    const int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

}  // namespace

NewFileResult writeNewFile(const std::string& path, std::span<const uint8_t> bytes, std::string& reason) {
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) return NewFileResult::AlreadyExists;

    std::string temporary;
    if (!writeTemporary(path, bytes, temporary, reason)) return NewFileResult::Failed;

    NewFileResult result = NewFileResult::Written;
    if (::link(temporary.c_str(), path.c_str()) != 0) {
        if (errno == EEXIST) {
            result = NewFileResult::AlreadyExists;
        } else {
            reason = systemText(errno);
            result = NewFileResult::Failed;
        }
    }
    ::unlink(temporary.c_str());
    if (result == NewFileResult::Written) flushFolderOf(path);
    return result;
}

bool replaceFile(const std::string& path, std::span<const uint8_t> bytes, std::string& reason) {
    std::string temporary;
    if (!writeTemporary(path, bytes, temporary, reason)) return false;
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        reason = systemText(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    flushFolderOf(path);
    return true;
}

bool isTemporaryFileOf(const std::string& target, const std::string& name) {
    // mkstemp's six letters and digits after the target's name and a dot.
    if (name.size() != target.size() + 7 || name.compare(0, target.size(), target) != 0 || name[target.size()] != '.')
        return false;
    for (size_t i = target.size() + 1; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

bool removeFile(const std::string& path, std::string& reason) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        reason = systemText(errno);
        return false;
    }
    flushFolderOf(path);
    return true;
}

bool appendWhole(const std::string& path, std::string_view lead, std::string_view bytes, std::string& reason) {
    int fd = -1;
    do fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        reason = systemText(errno);
        return false;
    }
    struct stat status {};
    const bool empty = ::fstat(fd, &status) == 0 && status.st_size == 0;
    std::string whole;
    whole.reserve(lead.size() + bytes.size());
    if (empty) whole.append(lead);
    whole.append(bytes);
    // One write: a second one could land after another writer's line, or never after a crash.
    ssize_t n = -1;
    do n = ::write(fd, whole.data(), whole.size());
    while (n < 0 && errno == EINTR);
    const int error = errno;
    ::close(fd);
    if (n < 0) {
        reason = systemText(error);
        return false;
    }
    if (static_cast<size_t>(n) != whole.size()) {
        reason = "only " + std::to_string(n) + " of " + std::to_string(whole.size()) + " bytes could be written";
        return false;
    }
    return true;
}

}  // namespace platform
