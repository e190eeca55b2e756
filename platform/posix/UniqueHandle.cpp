// POSIX close calls of the handles UniqueHandle owns.
#include "platform/UniqueHandle.h"

#include <dlfcn.h>
#include <unistd.h>

namespace platform {

void SocketTraits::close(Value socket) noexcept { ::close(static_cast<int>(socket)); }

void LibraryTraits::close(Value library) noexcept { ::dlclose(library); }

}  // namespace platform
