// Stand-ins for the procedures that are not built yet. Given no camera they answer as the real
// ones do ("nothing selected\n"); given one they say on standard error that the work is not in this
// build and do nothing else. Each procedure, once built, leaves this file.
#include "procedures/Procedures.h"

#include <cstdio>

namespace {

void notAvailable(const char* what) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s is not available in this build\n", what);
}

}  // namespace

int checkDescriptorFile(Camera* camera) {
    if (camera == nullptr) {
        std::printf("nothing selected\n");
        return 0;
    }
    notAvailable("the descriptor file check");
    return 0;
}

void fullUpgrade(Camera* camera, String::String) {
    if (camera == nullptr) {
        std::printf("nothing selected\n");
        return;
    }
    notAvailable("the full upgrade");
}
