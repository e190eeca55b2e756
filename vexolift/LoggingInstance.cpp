// The program's one Logging object; its construction before main writes the start record.
#include "Logging.h"

Logging logging("vexolift.log", 3);
