// The main of the Windows test programs: Winsock is started for the whole run, as the program's
// camera container does at start-up, and every message goes to a stand-in that prints it as the
// Linux build does, "caption: text" on standard error (a message box would wait for a click that
// never comes under Wine, and a transcript cannot read it).
#include "platform/Console.h"
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

void printMessage(const std::string& text, const std::string& caption, platform::MessageButtons) {
    std::fflush(stdout);
    if (caption.empty())
        std::fprintf(stderr, "%s\n", text.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!platform::startSocketLayer()) {
        std::fprintf(stderr, "Winsock could not be started\n");
        return 1;
    }
    platform::replaceMessageFacility(printMessage);
    const int result = RUN_ALL_TESTS();
    platform::stopSocketLayer();
    return result;
}
