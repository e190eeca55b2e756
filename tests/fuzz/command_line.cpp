// The command line and the console input through the whole front end. Runs only where no network
// adapter is up (inside "unshare -n"): discovery then finds nothing, and nothing leaves the machine.
//
// Input: NUL-separated arguments (the first stands for the program name), then an empty text, then
// what the console types.
#include "FuzzInput.h"
#include "frontend/Frontend.h"
#include "platform/Adapters.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Refuses to run where a real adapter could carry a discovery broadcast.
void requireEmptyNetwork() {
    static const bool checked = [] {
        for (const platform::Adapter& adapter : platform::listEthernetAdapters()) {
            if (adapter.hasIPv4) {
                std::fprintf(stderr, "command_line fuzzing runs only in an empty network namespace (unshare -n); "
                                     "adapter %s has an address\n", adapter.name.c_str());
                std::exit(2);
            }
        }
        // The program's output goes nowhere; the fuzzer's own messages go to standard error.
        if (!std::freopen("/dev/null", "w", stdout)) std::exit(2);
        return true;
    }();
    (void)checked;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    requireEmptyNetwork();
    FuzzInput input(data, size);
    std::vector<std::string> arguments;
    while (!input.empty() && arguments.size() < 32) {
        std::string argument = input.text();
        if (argument.empty() && !arguments.empty()) break;
        arguments.push_back(argument);
    }
    if (arguments.empty()) arguments.push_back("vexolift");
    std::vector<const char*> argv;
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    std::vector<uint8_t> typed = input.rest();
    if (typed.empty()) typed.assign(1, '\n');
    FILE* console = fmemopen(typed.data(), typed.size(), "r");
    if (console == nullptr) return 0;
    FILE* previous = stdin;
    stdin = console;
    const int result = runFrontend(static_cast<int>(arguments.size()), argv.data());
    stdin = previous;
    std::fclose(console);
    FUZZ_CHECK(result == 0 || result == 1 || result == -1);
    return 0;
}
