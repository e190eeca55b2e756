// The console and message boxes: Windows shows a message box, Linux prints one line.
#pragma once

#include <string>

namespace platform {

enum class MessageButtons { Ok, OkCancel };

// Shows a message and waits until the user has seen it. Windows: a message box with these buttons
// (an empty caption gives the system's own); the button pressed is not reported. Elsewhere: one line
// on standard error, "caption: text".
void showMessage(const std::string& text, const std::string& caption, MessageButtons buttons = MessageButtons::Ok);
// True when standard error is a terminal (progress displays are only drawn there).
bool standardErrorIsTerminal();

// Where messages go instead of the screen: a test's stand-in that records what would be shown
// (a message box cannot be read from a transcript). Null restores the real facility; returns the
// stand-in that was there before.
using MessageStandIn = void (*)(const std::string& text, const std::string& caption, MessageButtons buttons);
MessageStandIn replaceMessageFacility(MessageStandIn standIn);

}  // namespace platform
