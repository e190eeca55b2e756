// Branding by program name: the last path component, exact names, titles, libraries, defaults.
#include "frontend/Frontend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// argument0 as the program receives it, and the name programNameOf must return.
struct NameCase {
    const char* argument0;
    const char* programName;
};

#if defined(_WIN32)
// Windows separates path components with "\\"; "/" is part of a name.
const std::vector<NameCase> kNameCases = {
    {"C:\\tools\\omrelift.exe", "omrelift.exe"}, {"omrelift.exe", "omrelift.exe"},
    {".\\build\\bin\\vexocheck.exe", "vexocheck.exe"}, {"\\", ""}, {"", ""}, {"dir\\", ""},
    {"/usr/local/bin/omrelift", "/usr/local/bin/omrelift"},
};
#else
// Here only '/' separates, so a backslash path is one whole name; a trailing separator or an empty
// argument gives "".
const std::vector<NameCase> kNameCases = {
    {"/usr/local/bin/omrelift", "omrelift"}, {"omrelift", "omrelift"}, {"./build/bin/vexocheck", "vexocheck"},
    {"/", ""}, {"", ""}, {"dir/", ""}, {"C:\\tools\\omrelift.exe", "C:\\tools\\omrelift.exe"},
};
#endif

// The failing argument is streamed so each row can be told apart.
TEST(ProgramName, IsTheLastPathComponent) {
    for (const auto& c : kNameCases) EXPECT_STREQ(programNameOf(c.argument0).c_str(), c.programName) << c.argument0;
}

// One row per program name: its expected title, library and last default argument.
struct BrandCase {
    const char* programName;
    const char* title;
    const char* library;
    const char* lastDefault;
};

#if defined(_WIN32)
// The names with ".exe", exactly as they are written.
const std::vector<BrandCase> kBrandCases = {
    {"omrelift.exe", "OMRE Liftwerk\n", "OstrawireWinsock.dll", "-a"},
    {"quaslift.exe", "Quaslen Liftwerk\n", "OstrawireWinsock.dll", "-a"},
    {"vexocheck.exe", "TARVANE Checkwerk\n", "VexowireWinsock.dll", "-v"},
    {"vexolift.exe", "TARVANE Liftwerk\n", "VexowireWinsock.dll", "-a"},
    {"OMRELIFT.EXE", "TARVANE Liftwerk\n", "VexowireWinsock.dll", "-a"},
    {"omrelift.EXE", "TARVANE Liftwerk\n", "VexowireWinsock.dll", "-a"},
    {"omrelift", "TARVANE Liftwerk\n", "VexowireWinsock.dll", "-a"},  // the Linux name, not here
    {"omrelift2.exe", "TARVANE Liftwerk\n", "VexowireWinsock.dll", "-a"},
    {"", "TARVANE Liftwerk\n", "VexowireWinsock.dll", "-a"},
};
#else
// Only these four exact, case-sensitive names have their own branding; any other name, upper case,
// another suffix or empty, falls back to TARVANE Liftwerk with VexowireWinsock.dll and "-a".
// omrelift and quaslift share OstrawireWinsock.dll, and vexocheck alone ends its defaults with
// "-v".
const std::vector<BrandCase> kBrandCases = {
    {"omrelift", "OMRE Liftwerk\n", "OstrawireWinsock.dll", "-a"},
    {"quaslift", "Quaslen Liftwerk\n", "OstrawireWinsock.dll", "-a"},
    {"vexocheck", "TARVANE Checkwerk\n", "VexowireWinsock.dll", "-v"},
    {"vexolift", "TARVANE Liftwerk\n", "VexowireWinsock.dll", "-a"},
    {"OMRELIFT", "TARVANE Liftwerk\n", "VexowireWinsock.dll", "-a"},
    {"omrelift.exe", "TARVANE Liftwerk\n", "VexowireWinsock.dll", "-a"},  // Windows name, not here
    {"omrelift2", "TARVANE Liftwerk\n", "VexowireWinsock.dll", "-a"},
    {"", "TARVANE Liftwerk\n", "VexowireWinsock.dll", "-a"},
};
#endif

TEST(Branding, ExactCaseSensitiveNames) {
    for (const auto& c : kBrandCases) {
        const Branding& b = brandingFor(c.programName);
        EXPECT_STREQ(b.title, c.title) << c.programName;
        EXPECT_STREQ(b.libraryName, c.library) << c.programName;
        // The first three defaults are the same for every brand; only the fourth varies.
        EXPECT_STREQ(b.defaultArguments[0], ".");
        EXPECT_STREQ(b.defaultArguments[1], "-d");
        EXPECT_STREQ(b.defaultArguments[2], "-s");
        EXPECT_STREQ(b.defaultArguments[3], c.lastDefault) << c.programName;
    }
}

// One dash per title character, with the final newline kept: "OMRE Liftwerk" has 13 characters and
// gets 13 dashes, and a bare "\n" gets none.
TEST(Branding, UnderlineMatchesTheTitle) {
    EXPECT_STREQ(underlineOf("OMRE Liftwerk\n").c_str(), "-------------\n");
    EXPECT_STREQ(underlineOf("TARVANE Checkwerk\n").c_str(), "-----------------\n");
    EXPECT_STREQ(underlineOf("\n").c_str(), "\n");
}

}  // namespace
