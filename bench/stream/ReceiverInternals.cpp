// The library receiver's own counters for the benchmark.
#include "ReceiverInternals.h"

namespace benchinternals {

Figures read(VexowireStream*) { return {}; }

}  // namespace benchinternals
