// Entry point of vexolift: the front end does the work.
#include "frontend/Frontend.h"
#include "support/Logging.h"

int main(int argc, char** argv) {
    // Naming the global log here keeps its unit, and so the start record, in the program.
    logging.trace(3, "main", "main", "enter");
    return runFrontend(argc, argv);
}
