// The console: where a Windows program would show a message box, we print one line.
#pragma once

#include <string>

namespace platform {

// Shows a message that a Windows build puts in a message box: here one line on standard error,
// "caption: text".
void showMessage(const std::string& text, const std::string& caption);
// True when standard error is a terminal (progress displays are only drawn there).
bool standardErrorIsTerminal();

}  // namespace platform
