// Windows close calls of the handles UniqueHandle owns.
#include "platform/UniqueHandle.h"

#include <winsock2.h>
#include <windows.h>

namespace platform {

void SocketTraits::close(Value socket) noexcept { ::closesocket(static_cast<SOCKET>(socket)); }

void LibraryTraits::close(Value library) noexcept { ::FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace platform
