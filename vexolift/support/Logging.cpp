// The log: the start record and the silent trace operation.
#include "support/Logging.h"

#include "platform/SystemInfo.h"

// The names are copied into String objects, so the temporaries returned by the platform calls may
// end with the expression.
Logging::Logging(const char* fileName, int level)
    : userName(platform::userName().c_str()), computerName(platform::computerName().c_str()) {
    stream = std::fopen(fileName, "a");
    flushAfterWrite = true;
    // Without a file, level stays 0 and no start record is written.
    if (stream == nullptr) return;
    this->level = static_cast<uint8_t>(level);
    std::string when = platform::localDateTimeText();
    std::fprintf(stream, "\n* start %s on %s/%s\n", when.c_str(), computerName.c_str(), userName.c_str());
    std::fflush(stream);
}

int Logging::trace(int, const char*, const char*, const char*, ...) { return 0; }
