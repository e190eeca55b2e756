// Windows implementation of the console facility: real message boxes.
#include "platform/Console.h"

#include "platform/detail/Console.h"

#include <windows.h>

namespace platform {

void detail::showSystemMessage(const std::string& text, const std::string& caption, MessageButtons buttons) {
    const UINT style = (buttons == MessageButtons::OkCancel ? MB_OKCANCEL : MB_OK) | MB_SETFOREGROUND;
    // The box waits for the user; the button pressed changes nothing.
    ::MessageBoxA(nullptr, text.c_str(), caption.empty() ? nullptr : caption.c_str(), style);
}

bool standardErrorIsTerminal() {
    // A console handle answers GetConsoleMode; a file or a pipe does not.
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace platform
