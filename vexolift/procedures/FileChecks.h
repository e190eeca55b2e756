// What the check of one firmware file found: whole, or why not.
#pragma once

#include <string>

struct FileVerdict {
    bool whole = true;
    std::string reason;
};
