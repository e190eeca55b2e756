// The program's own version record, as it introduces itself to the transport library.
#include "Version.h"
