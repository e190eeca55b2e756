// The option table: lower-case comparison, whole and prefix matches, order, values as typed.
#include "frontend/Frontend.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An argument as typed, the option it must match and the value text after the option letter.
struct OptionCase {
    const char* argument;
    Option option;
    const char* value;
};

// Letters compare case-insensitively while values keep their case ("-UFW.Srec" gives Upload with
// "FW.Srec"). d, f, c, a and s match only as the whole argument, so "-dx" and "-s1" are
// Unsupported; i, u, r, v, p and m take the rest as their value. Anything else, "", "-", "--d" or
// a bare word, is Unsupported.
TEST(OptionMatching, FollowsTheTableInOrder) {
    const std::vector<OptionCase> cases = {
        {"-d", Option::List, ""},
        {"-D", Option::List, ""},
        {"-dx", Option::Unsupported, ""},  // whole match only
        {"-f", Option::ForceFlash, ""},
        {"-F", Option::ForceFlash, ""},
        {"-fx", Option::Unsupported, ""},
        {"-c", Option::ConnectionTest, ""},
        {"-cc", Option::Unsupported, ""},
        {"-i", Option::Ignore, ""},
        {"-iABC", Option::Ignore, "ABC"},
        {"-Ixyz", Option::Ignore, "xyz"},
        {"-u", Option::Upload, ""},
        {"-ufw.srec", Option::Upload, "fw.srec"},
        {"-UFW.Srec", Option::Upload, "FW.Srec"},
        {"-r", Option::Reboot, ""},
        {"-rX", Option::Reboot, "X"},
        {"-v", Option::Verify, ""},
        {"-vX", Option::Verify, "X"},
        {"-p", Option::Path, ""},
        {"-PC:\\Firmware", Option::Path, "C:\\Firmware"},
        {"-PC:/Fw", Option::Path, "C:/Fw"},
        {"-a", Option::Upgrade, ""},
        {"-A", Option::Upgrade, ""},
        {"-all", Option::Unsupported, ""},
        {"-s", Option::Select, ""},
        {"-S", Option::Select, ""},
        {"-s1", Option::Unsupported, ""},
        {"-m", Option::Model, ""},
        {"-mABC", Option::Model, "ABC"},
        {"-x", Option::Unsupported, ""},
        {"", Option::Unsupported, ""},
        {"-", Option::Unsupported, ""},
        {"fw.srec", Option::Unsupported, ""},
        {"d", Option::Unsupported, ""},
        {"--d", Option::Unsupported, ""},
    };
    // The value is compared as a C string, so "no value" must come back as "".
    for (const auto& c : cases) {
        MatchedOption matched = matchOption(c.argument);
        EXPECT_EQ(matched.option, c.option) << c.argument;
        EXPECT_STREQ(matched.value.c_str(), c.value) << c.argument;
    }
}

}  // namespace
