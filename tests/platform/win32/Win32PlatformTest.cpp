// The Windows implementation of the platform layer: file names, system names, listing, whole files,
// run-time libraries and the message facility's stand-in.
#include "platform/Console.h"
#include "platform/Directory.h"
#include "platform/DynamicLibrary.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A fresh folder in the temporary folder, removed with everything in it.
struct TemporaryFolder {
    // The folder name joins the run's random seed with a counter that rises on each construction,
    // so folders within one run never share a name. remove_all clears anything left by an earlier
    // run with the same seed before the folder is created.
    TemporaryFolder() {
        static int counter = 0;
        path = fs::temp_directory_path() / ("vexolift-win32-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            "-" + std::to_string(counter++));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TemporaryFolder() {
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // The file is read in binary mode, so the bytes compare exactly, with no newline translation.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Win32Paths, WindowsConventions) {
    EXPECT_EQ(platform::pathSeparator(), '\\');
    EXPECT_STREQ(platform::executableSuffix(), ".exe");
}

TEST(Win32SystemInfo, NamesTheUserTheComputerAndTheTime) {
    EXPECT_FALSE(platform::userName().empty());
    EXPECT_FALSE(platform::computerName().empty());
    // This is the same bound as the POSIX test: at most 255 characters.
    EXPECT_LT(platform::computerName().size(), 256u);
    // The C library's "%c": a date and a time with colons.
    const std::string now = platform::localDateTimeText();
    // Only a colon is checked, since the rest of the "%c" form is not pinned down here.
    EXPECT_NE(now.find(':'), std::string::npos) << now;
}

TEST(Win32Directory, ListsEveryEntryWithTheDotEntriesSortedAndFailsForAMissingFolder) {
    TemporaryFolder folder;
    for (const char* name : {"b.srec", "A.pof", "cam.xml"}) std::ofstream(folder.path / name) << "x";
    std::vector<std::string> names;
    ASSERT_TRUE(platform::listDirectory(folder.path.string(), names));
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "A.pof", "b.srec", "cam.xml"}));
    // A trailing separator names the same folder.
    ASSERT_TRUE(platform::listDirectory(folder.path.string() + "\\", names));
    // Five entries means the same folder was listed: ".", ".." and the three files.
    EXPECT_EQ(names.size(), 5u);
    // A missing folder makes the listing fail and leaves names empty.
    EXPECT_FALSE(platform::listDirectory((folder.path / "missing").string(), names));
    EXPECT_TRUE(names.empty());
}

TEST(Win32Files, NewFileAppearsWholeAndIsNeverReplaced) {
    TemporaryFolder folder;
    const fs::path target = folder.path / "cam_0030530001.conf";
    const std::vector<uint8_t> first(784, 0x5A);
    std::string reason;
    // The first write to a new name returns Written, and the file holds exactly the 784 bytes
    // given.
    ASSERT_EQ(platform::writeNewFile(target.string(), first, reason), platform::NewFileResult::Written) << reason;
    EXPECT_EQ(contentsOf(target), std::string(784, '\x5A'));

    const std::vector<uint8_t> second(10, 0x01);
    // A second write to the same name returns AlreadyExists and leaves the first contents
    // untouched.
    EXPECT_EQ(platform::writeNewFile(target.string(), second, reason), platform::NewFileResult::AlreadyExists);
    EXPECT_EQ(contentsOf(target), std::string(784, '\x5A'));
    // No temporary file is left beside it.
    std::vector<std::string> names;
    ASSERT_TRUE(platform::listDirectory(folder.path.string(), names));
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "cam_0030530001.conf"}));

    // A folder that does not exist: nothing is made, and the reason is the system's text.
    reason.clear();
    // The parent folder "no" does not exist, so the write returns Failed and fills reason.
    EXPECT_EQ(platform::writeNewFile((folder.path / "no" / "x.conf").string(), first, reason),
              platform::NewFileResult::Failed);
    EXPECT_FALSE(reason.empty());
}

TEST(Win32DynamicLibrary, LoadsBySystemNameAndFindsEntryPoints) {
    // Windows names are this system's own.
    for (const char* name : {"VexowireWinsock.dll", "icmp.DLL", "some\\folder\\Name.dll", "iphlpapi"})
        EXPECT_EQ(platform::nativeLibraryFileName(name), name);

    platform::DynamicLibrary kernel = platform::DynamicLibrary::load("kernel32.dll");
    ASSERT_TRUE(kernel.isLoaded());
    EXPECT_NE(kernel.symbol("GetTickCount"), nullptr);
    // An unknown entry point gives nullptr rather than a failure of the whole library.
    EXPECT_EQ(kernel.symbol("NoSuchEntryPoint"), nullptr);
    // Moving hands the loaded library to moved and leaves kernel reporting that nothing is loaded.
    platform::DynamicLibrary moved = std::move(kernel);
    EXPECT_FALSE(kernel.isLoaded());
    EXPECT_TRUE(moved.isLoaded());
    moved.unload();
    EXPECT_FALSE(moved.isLoaded());

    // Both a missing library and an empty name give an object that reports it is not loaded.
    EXPECT_FALSE(platform::DynamicLibrary::load("NoSuchLibrary.dll").isLoaded());
    EXPECT_FALSE(platform::DynamicLibrary::load("").isLoaded());
    EXPECT_FALSE(platform::executableDirectory().empty());
}

struct ShownMessage {
    std::string text, caption;
    platform::MessageButtons buttons;
};
// The recording buffer is global, so the test clears it before use.
std::vector<ShownMessage> shown;

void recordMessage(const std::string& text, const std::string& caption, platform::MessageButtons buttons) {
    shown.push_back({text, caption, buttons});
}

TEST(Win32Console, MessagesReachTheStandInWithTheirButtons) {
    shown.clear();
    // replaceMessageFacility returns the facility it replaced. Putting that one back returns
    // recordMessage, which proves the swap was in effect, and it restores the facility for later
    // tests.
    const platform::MessageStandIn before = platform::replaceMessageFacility(recordMessage);
    platform::showMessage("Error at socket()", "Error");
    // Without a buttons argument, showMessage passes Ok, as the check on shown[0] confirms.
    platform::showMessage("Error at WSAStartup()", "", platform::MessageButtons::OkCancel);
    EXPECT_EQ(platform::replaceMessageFacility(before), &recordMessage);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Error at socket()");
    EXPECT_EQ(shown[0].caption, "Error");
    EXPECT_EQ(shown[0].buttons, platform::MessageButtons::Ok);
    EXPECT_EQ(shown[1].caption, "");
    EXPECT_EQ(shown[1].buttons, platform::MessageButtons::OkCancel);
    // Output to a file or a pipe is no console.
    EXPECT_FALSE(platform::standardErrorIsTerminal());
}

}  // namespace
