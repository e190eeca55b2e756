// Windows implementation of the console facility: real message boxes.
#include "platform/Console.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <io.h>

namespace platform {

namespace {
std::atomic<MessageStandIn> standInFacility{nullptr};
}

void showMessage(const std::string& text, const std::string& caption, MessageButtons buttons) {
    if (MessageStandIn standIn = standInFacility.load()) {
        standIn(text, caption, buttons);
        return;
    }
    // What the console shows so far belongs above the box.
    std::fflush(stdout);
    const UINT style = (buttons == MessageButtons::OkCancel ? MB_OKCANCEL : MB_OK) | MB_SETFOREGROUND;
    // The box waits for the user; the button pressed changes nothing.
    ::MessageBoxA(nullptr, text.c_str(), caption.empty() ? nullptr : caption.c_str(), style);
}

bool standardErrorIsTerminal() {
    // A console handle answers GetConsoleMode; a file or a pipe does not.
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

MessageStandIn replaceMessageFacility(MessageStandIn standIn) { return standInFacility.exchange(standIn); }

}  // namespace platform
