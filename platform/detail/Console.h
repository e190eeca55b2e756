// Private to the console facility: what each system does once no stand-in takes the message.
#pragma once

#include "platform/Console.h"

namespace platform::detail {

// Shows the message on this system's own screen; standard output is flushed already.
void showSystemMessage(const std::string& text, const std::string& caption, MessageButtons buttons);

}  // namespace platform::detail
