// The program's one Logging object; its construction before main writes the start record.
#include "support/Logging.h"

Logging logging("vexolift.log", 3);
