// Windows implementation of the file-name conventions.
#include "platform/Paths.h"

namespace platform {

char pathSeparator() { return '\\'; }
const char* executableSuffix() { return ".exe"; }

}  // namespace platform
