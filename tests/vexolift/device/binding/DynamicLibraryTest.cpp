// The run-time loader: Windows file names mapped to ours, the program's folder before the search path.
#include "platform/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

#if defined(_WIN32)
// Windows loads the shipped names as they are; its search path is PATH.
const std::pair<const char*, const char*> kFileNameCases[] = {
    {"VexowireWinsock.dll", "VexowireWinsock.dll"}, {"icmp.DLL", "icmp.DLL"}, {"iphlpapi", "iphlpapi"},
    {"some\\folder\\Name.dll", "some\\folder\\Name.dll"}, {"", ""},
};
// Only the search-path test reads this variable, and it skips unless the variable's value contains
// "elsewhere".
constexpr const char* kSearchPathVariable = "PATH";
#else
// The pairs show the mapping on other systems: a ".dll" ending of either case becomes ".so" with
// "lib" before the base name, a name without an ending gains both, and a folder part is kept; an
// already native name, a bare ".dll" and the empty name pass through unchanged.
const std::pair<const char*, const char*> kFileNameCases[] = {
        {"VexowireWinsock.dll", "libVexowireWinsock.so"},
        {"OstrawireWinsock.dll", "libOstrawireWinsock.so"},
        {"icmp.DLL", "libicmp.so"},
        {"iphlpapi", "libiphlpapi.so"},
        {"some/folder/Name.dll", "some/folder/libName.so"},
        {"libz.so.1", "libz.so.1"},
        {".dll", ".dll"},
        {"", ""},
};
constexpr const char* kSearchPathVariable = "LD_LIBRARY_PATH";
#endif

// Each pair is its own expectation, labelled with the Windows name, so one wrong mapping does not
// hide the others.
TEST(LibraryFileName, WindowsNamesBecomeThisSystemsNames) {
    for (const auto& [windows, ours] : kFileNameCases)
        EXPECT_EQ(platform::nativeLibraryFileName(windows), ours) << windows;
}

// Calls the fixture's whereLoaded through the looked-up symbol; a missing export gives -1, so the
// comparison fails instead of calling through a null pointer.
int32_t whereLoaded(const platform::DynamicLibrary& library) {
    auto function = reinterpret_cast<int32_t (*)()>(library.symbol("whereLoaded"));
    return function == nullptr ? -1 : function();
}

TEST(LibraryLoading, ProgramFolderComesBeforeSearchPath) {
    // ctest puts a second folder, with another copy of the library, on the search path.
    const char* searchPath = std::getenv(kSearchPathVariable);
    // Without ctest's second folder on the search path, both lookups below would prove nothing, so
    // the test skips.
    if (searchPath == nullptr || std::string(searchPath).find("elsewhere") == std::string::npos)
        GTEST_SKIP() << "needs the search path that ctest sets";
    // VexowireTestWhere exists in both folders, so the copy that answers shows which folder was
    // tried first; the program folder's copy is expected to answer 1.
    platform::DynamicLibrary beside = platform::DynamicLibrary::load("VexowireTestWhere.dll");
    ASSERT_TRUE(beside.isLoaded());
    EXPECT_EQ(whereLoaded(beside), 1);
    // This library exists only in the search-path folder, so it loads only if the search path is
    // still tried after the program folder fails.
    platform::DynamicLibrary onPath = platform::DynamicLibrary::load("VexowireTestOnlyElsewhere.dll");
    ASSERT_TRUE(onPath.isLoaded()) << "the search path is tried after the program's folder";
    EXPECT_EQ(whereLoaded(onPath), 3);
}

// A failed load yields an object that reports not loaded and gives null for any symbol; a loaded
// library also gives null for a name it does not export.
TEST(LibraryLoading, MissingLibraryAndSymbol) {
    platform::DynamicLibrary missing = platform::DynamicLibrary::load("VexowireTestAbsent.dll");
    EXPECT_FALSE(missing.isLoaded());
    EXPECT_EQ(missing.symbol("whereLoaded"), nullptr);
    platform::DynamicLibrary library = platform::DynamicLibrary::load("VexowireTestWhere.dll");
    EXPECT_EQ(library.symbol("noSuchEntry"), nullptr);
}

// The two-argument load writes one line naming the native file name, the program's folder and the
// search, with a non-empty system reason after the last ": ".
TEST(LibraryLoading, MissingLibrarySaysFileFoldersAndReason) {
    std::string failure;
    const platform::DynamicLibrary missing = platform::DynamicLibrary::load("VexowireTestAbsent.dll", failure);
    ASSERT_FALSE(missing.isLoaded());
    const std::string native = platform::nativeLibraryFileName("VexowireTestAbsent.dll");
    EXPECT_NE(failure.find(native), std::string::npos) << failure;
    EXPECT_NE(failure.find(platform::executableDirectory()), std::string::npos) << failure;
    EXPECT_NE(failure.find("search"), std::string::npos) << failure;
    // The system's reason follows the last colon.
    const size_t colon = failure.rfind(": ");
    ASSERT_NE(colon, std::string::npos) << failure;
    EXPECT_GT(failure.size(), colon + 2) << failure;
    EXPECT_EQ(failure.find('\n'), std::string::npos) << failure;

    // An empty name fails as well and still leaves an explanation.
    std::string none;
    EXPECT_FALSE(platform::DynamicLibrary::load("", none).isLoaded());
    EXPECT_FALSE(none.empty());

    // A successful load leaves the failure string as it was, here empty.
    std::string untouched;
    EXPECT_TRUE(platform::DynamicLibrary::load("VexowireTestWhere.dll", untouched).isLoaded());
    EXPECT_TRUE(untouched.empty());
}

// Moving hands the handle over: the source reports not loaded while the target still answers 1;
// after unload() the object is empty and symbol lookups give null.
TEST(LibraryLoading, OwnershipMovesAndUnloadEmpties) {
    platform::DynamicLibrary first = platform::DynamicLibrary::load("VexowireTestWhere.dll");
    ASSERT_TRUE(first.isLoaded());
    platform::DynamicLibrary second = std::move(first);
    EXPECT_FALSE(first.isLoaded());
    EXPECT_EQ(whereLoaded(second), 1);
    second.unload();
    EXPECT_FALSE(second.isLoaded());
    EXPECT_EQ(second.symbol("whereLoaded"), nullptr);
}

}  // namespace
