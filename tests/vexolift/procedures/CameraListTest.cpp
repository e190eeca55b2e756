// "-d": the numbered camera list on standard output, and on standard error a plain word when it is empty.
#include "procedures/Procedures.h"

#include "ProcedureRun.h"
#include "ScriptedSurroundings.h"

#include <gtest/gtest.h>

namespace {

using testsupport::ScriptedSurroundings;

// The count of searched adapters reaches standard error only when discovery finds nothing; with a
// camera found, the numbered list goes to standard output and standard error stays empty.
TEST(CameraList, AnEmptyListSaysHowManyAdaptersWereSearched) {
    struct Case {
        std::vector<testsupport::SeenCamera> found;
        int adapters;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {{}, 0, "discovering\n\n", "no camera found (0 adapters searched)\n"},
        {{}, 2, "discovering\n\n", "no camera found (2 adapters searched)\n"},
        {{{"VX1000", "003053000001", 0x0A4D0114}}, 1, "discovering\n1) VX1000 v b0 003053000001 10.77.1.20\n\n", ""},
    };
    for (const Case& c : cases) {
        ScriptedSurroundings around;
        // One discovery round, answered with the case's cameras.
        around.discoveries = {c.found};
        around.adapters = c.adapters;
        testsupport::Printed printed;
        testsupport::capturing(printed, [&] {
            listCameras(around);
            return 0;
        });
        EXPECT_EQ(printed.out, c.out);
        EXPECT_EQ(printed.err, c.err);
    }
}

}  // namespace
