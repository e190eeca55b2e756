// Whole uploads into a scripted loader: images stored byte for byte, the ".pof" length, bad files,
// silent cameras, lost replies, bin statuses and the bound of the completion poll.
#include "flash/Programmer.h"
#include "ScriptedLoader.h"
#include "platform/Time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;

const LoaderVariant kVariants[] = {LoaderVariant::Srec, LoaderVariant::Pof, LoaderVariant::Bin};

const char* nameOf(LoaderVariant variant) {
    return variant == LoaderVariant::Srec ? "srec" : variant == LoaderVariant::Pof ? "pof" : "bin";
}

// Short waits: what is tested here is the order of things, not the length of the waits.
// A reply on loopback can take tens of milliseconds on a busy machine (the test command runs two
// tests at once beside other builds; under Wine it passes through Wine's server), so we wait 200 ms.
constexpr uint32_t kQuick = 200000;

FlashLoaderSettings quickSettings() {
    FlashLoaderSettings settings;
    settings.clock = platform::monotonicMicroseconds;
    settings.exchangeTimeoutMicroseconds = kQuick;
    settings.pollTimeoutMicroseconds = kQuick;
    return settings;
}

int program(LoaderVariant variant, const std::string& path, const FlashLoaderSettings& settings = quickSettings()) {
    switch (variant) {
    case LoaderVariant::Srec: return programSrec(loopbackCamera(), path, settings);
    case LoaderVariant::Pof: return programPof(loopbackCamera(), path, settings);
    case LoaderVariant::Bin: return programBin(loopbackCamera(), path, settings);
    }
    return -99;
}

Bytes randomBytes(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(generator());
    return bytes;
}

// A ".pof" file holding `image`: no 0xFF before `marker`, the bit count 21 bytes after it, and
// `tail` more bytes after the image.
Bytes pofFileFor(Bytes image, size_t marker, size_t tail) {
    for (size_t i = 0; i < marker; ++i)
        if (image[i] == 0xFF) image[i] = 0xFE;
    image[marker] = 0xFF;
    byteorder::storeLE32(image, marker + 21, static_cast<uint32_t>((image.size() - marker) * 8));
    Bytes tailBytes = randomBytes(tail, 99);
    image.insert(image.end(), tailBytes.begin(), tailBytes.end());
    return image;
}

struct ProgramTest : ::testing::Test {
    void SetUp() override {
        if (!inPrivateNetwork()) GTEST_SKIP() << "runs only through in-private-network.sh";
    }
    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string path = directory + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // A file for `variant` whose image is `image`.
    std::string imageFile(LoaderVariant variant, const Bytes& image) {
        if (variant != LoaderVariant::Pof) return write("image.bin", image);
        if (image.empty()) {
            // The marker first, and a bit count of 0.
            Bytes file(25, 0);
            file[0] = 0xFF;
            return write("image.pof", file);
        }
        return write("image.pof", pofFileFor(image, 10, 77));
    }
    std::string directory = [] {
        const std::string path = ::testing::TempDir() + "/programmer-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
        std::filesystem::create_directories(path);
        return path;
    }();
};

TEST_F(ProgramTest, EachVariantStoresTheImageByteForByte) {
    for (LoaderVariant variant : kVariants) {
        for (size_t size : {size_t{0}, size_t{1}, size_t{1024}, size_t{1025}, size_t{5000}}) {
            SCOPED_TRACE(std::string(nameOf(variant)) + ", image of " + std::to_string(size) + " bytes");
            Bytes image = randomBytes(size, static_cast<uint32_t>(size));
            if (variant == LoaderVariant::Pof && size > 0 && size < 35) continue;
            const std::string path = imageFile(variant, image);
            if (variant == LoaderVariant::Pof && size > 0) image = pofFileFor(image, 10, 0);

            ScriptedLoader loader(variant, ScriptedLoader::camera(variant));
            ASSERT_TRUE(loader.listening());
            ASSERT_EQ(program(variant, path), 0);
            EXPECT_EQ(loader.image(), image);
            EXPECT_TRUE(loader.dataInOrder());

            const auto requests = loader.requests();
            ASSERT_FALSE(requests.empty());
            const Bytes begin = flash::encodeRequest(1, requests[0].sequence, flash::encodeBeginPayload(static_cast<uint32_t>(size)));
            EXPECT_EQ(requests[0].bytes, begin);
            const auto data = withCommand(requests, flash::kCommandData);
            ASSERT_EQ(data.size(), (size + 511) / 512);
            for (size_t i = 0; i < data.size(); ++i) {
                EXPECT_EQ(data[i].bytes.size(), 536u);
                EXPECT_EQ(byteorder::loadLE32(data[i].bytes, 16), i * 512);
                EXPECT_EQ(byteorder::loadLE32(data[i].bytes, 20), std::min<size_t>(512, size - i * 512));
            }
            // Begin, the data, end and one poll that the camera answers at once.
            EXPECT_EQ(requests.size(), 1 + data.size() + 2);
            EXPECT_EQ(withCommand(requests, flash::kCommandEnd).size(), 2u);
            EXPECT_EQ(requests.back().bytes.size(), 16u);
        }
    }
}

TEST_F(ProgramTest, PofSendsOnlyTheLengthItsBitCountGives) {
    Bytes file = randomBytes(300, 7);
    for (size_t i = 0; i < 10; ++i) file[i] &= 0x7F;
    file[10] = 0xFF;
    byteorder::storeLE32(file, 31, 0x400);
    ScriptedLoader loader(LoaderVariant::Pof, ScriptedLoader::camera(LoaderVariant::Pof));
    ASSERT_EQ(program(LoaderVariant::Pof, write("a.pof", file)), 0);
    EXPECT_EQ(loader.image(), Bytes(file.begin(), file.begin() + 138));
    EXPECT_EQ(withCommand(loader.requests(), flash::kCommandData).size(), 1u);
}

TEST_F(ProgramTest, BadFilesAreRefusedBeforeAnythingIsSent) {
    Bytes noMarker(300, 0x11);
    Bytes endsInLengthWord(34, 0x11);
    endsInLengthWord[10] = 0xFF;
    Bytes imageLongerThanFile(300, 0x11);
    imageLongerThanFile[10] = 0xFF;
    byteorder::storeLE32(imageLongerThanFile, 31, (300 - 10 + 1) * 8);
    struct Case {
        const char* name;
        LoaderVariant variant;
        std::string path;
        int result;
    };
    const Case cases[] = {
        {"missing srec", LoaderVariant::Srec, directory + "/missing.srec", -10},
        {"missing pof", LoaderVariant::Pof, directory + "/missing.pof", -10},
        {"missing bin", LoaderVariant::Bin, directory + "/missing.bin", -10},
        {"a directory", LoaderVariant::Srec, directory, -10},
        {"pof without 0xFF", LoaderVariant::Pof, write("none.pof", noMarker), -100},
        {"pof ending in its length word", LoaderVariant::Pof, write("cut.pof", endsInLengthWord), -100},
        {"pof shorter than its image", LoaderVariant::Pof, write("short.pof", imageLongerThanFile), -100},
    };
    for (const Case& c : cases) {
        ScriptedLoader loader(c.variant, ScriptedLoader::camera(c.variant));
        EXPECT_EQ(program(c.variant, c.path), c.result) << c.name;
        EXPECT_TRUE(loader.requests().empty()) << c.name;
    }
}

TEST_F(ProgramTest, SilentCameraStopsTheUploadAtTheFailedStep) {
    struct Step {
        const char* name;
        std::function<bool(const ReceivedRequest&)> silent;
        int result;
    };
    const Step steps[] = {
        {"begin", [](const ReceivedRequest& r) { return r.command == flash::kCommandBegin; }, -1},
        {"second data", [](const ReceivedRequest& r) {
             return r.command == flash::kCommandData && byteorder::loadLE32(r.bytes, 16) == 512;
         }, -2},
        {"end", [](const ReceivedRequest& r) { return r.command == flash::kCommandEnd; }, -3},
    };
    const Bytes image = randomBytes(1025, 3);
    for (LoaderVariant variant : kVariants) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(nameOf(variant)) + ", silent at " + step.name);
            const auto answer = ScriptedLoader::camera(variant);
            ScriptedLoader loader(variant, [&](const ReceivedRequest& r) {
                return step.silent(r) ? std::nullopt : answer(r);
            });
            EXPECT_EQ(program(variant, imageFile(variant, image)), step.result);
            // Three tries of the failed request, and nothing after them.
            const auto requests = loader.requests();
            ASSERT_GE(requests.size(), 3u);
            for (size_t i = requests.size() - 3; i < requests.size(); ++i) {
                EXPECT_TRUE(step.silent(requests[i]));
                EXPECT_EQ(requests[i].bytes, requests.back().bytes);
            }
            if (requests.size() > 3) {
                EXPECT_FALSE(step.silent(requests[requests.size() - 4]));
            }
        }
    }
}

TEST_F(ProgramTest, LostRepliesAreRecoveredByTheTries) {
    const Bytes image = randomBytes(1500, 4);
    for (LoaderVariant variant : kVariants) {
        SCOPED_TRACE(nameOf(variant));
        const auto answer = ScriptedLoader::camera(variant);
        std::vector<Bytes> dropped;
        ScriptedLoader loader(variant, [&](const ReceivedRequest& r) -> std::optional<Bytes> {
            // The first reply to begin, to every data request and to end is lost.
            if (r.endCount < 2 && std::find(dropped.begin(), dropped.end(), r.bytes) == dropped.end()) {
                dropped.push_back(r.bytes);
                return std::nullopt;
            }
            return answer(r);
        });
        ASSERT_EQ(program(variant, imageFile(variant, image)), 0);
        EXPECT_EQ(loader.image(), variant == LoaderVariant::Pof ? pofFileFor(image, 10, 0) : image);
        EXPECT_TRUE(loader.dataInOrder());
        EXPECT_EQ(withCommand(loader.requests(), flash::kCommandData).size(), 6u) << "each of 3 chunks sent twice";
    }
}

TEST_F(ProgramTest, BinPollsWhileTheCameraIsBusyAndStopsAtStatusThree) {
    ScriptedLoader loader(LoaderVariant::Bin, ScriptedLoader::camera(LoaderVariant::Bin, 4));
    ASSERT_EQ(program(LoaderVariant::Bin, imageFile(LoaderVariant::Bin, randomBytes(600, 5))), 0);
    // The end command and five polls, the last answered with 3.
    EXPECT_EQ(withCommand(loader.requests(), flash::kCommandEnd).size(), 6u);
}

TEST_F(ProgramTest, BinStatusFailsAStepOnlyWhenNegative) {
    struct Case {
        int32_t status;
        int result;
    };
    for (const Case& c : {Case{5, 0}, Case{1, 0}, Case{-4, -2}}) {
        SCOPED_TRACE("status " + std::to_string(c.status));
        const auto answer = ScriptedLoader::camera(LoaderVariant::Bin);
        ScriptedLoader loader(LoaderVariant::Bin, [&](const ReceivedRequest& r) {
            if (r.command == flash::kCommandData) return std::optional(statusReply(c.status));
            if (r.command == flash::kCommandBegin || (r.command == flash::kCommandEnd && r.endCount == 0))
                return std::optional(statusReply(c.status > 0 ? c.status : 0));
            return answer(r);
        });
        EXPECT_EQ(program(LoaderVariant::Bin, imageFile(LoaderVariant::Bin, randomBytes(1024, 6))), c.result);
        EXPECT_EQ(withCommand(loader.requests(), flash::kCommandData).size(), c.result == 0 ? 2u : 1u)
            << "a failing status is not retried";
    }
}

TEST_F(ProgramTest, BinSequenceGrowsByOnePerCallAcrossUploads) {
    const std::string path = imageFile(LoaderVariant::Bin, randomBytes(1100, 8));
    std::vector<ReceivedRequest> requests;
    for (int upload = 0; upload < 2; ++upload) {
        ScriptedLoader loader(LoaderVariant::Bin, ScriptedLoader::camera(LoaderVariant::Bin, 2));
        ASSERT_EQ(program(LoaderVariant::Bin, path), 0);
        const auto sent = loader.requests();
        requests.insert(requests.end(), sent.begin(), sent.end());
    }
    // Two uploads of begin, 3 data, end and 3 polls.
    ASSERT_EQ(requests.size(), 16u);
    for (size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(requests[i].sequence, requests[i - 1].sequence + 1) << i;
}

TEST(BinSequenceDeathTest, FirstRequestOfTheProgramCarriesOne) {
    if (!inPrivateNetwork()) GTEST_SKIP() << "runs only through in-private-network.sh";
    // A fresh process, so that no earlier test has moved the counter.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ScriptedLoader loader(LoaderVariant::Bin, ScriptedLoader::camera(LoaderVariant::Bin));
            platform::UdpSocket socket = platform::UdpSocket::open();
            binExchange(socket, {kLoopback, flash::kBinDevicePort}, flash::kCommandBegin, {}, {}, 1, kQuick);
            const auto requests = loader.requests();
            std::fprintf(stderr, "requests %zu, first sequence %u\n", requests.size(),
                         requests.empty() ? 0u : requests[0].sequence);
            std::_Exit(requests.size() == 1 && requests[0].sequence == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "requests 1, first sequence 1");
}

// A clock that moves only when the test says so: by the upload's own pauses, or by the camera.
struct FakeTime {
    std::atomic<int64_t> now{1000000};
    std::atomic<int> sleeps{0};
    std::atomic<uint32_t> longestSleep{0};
    void apply(FlashLoaderSettings& settings) {
        settings.clock = [this] { return now.load(); };
        settings.sleep = [this](uint32_t ms) {
            ++sleeps;
            longestSleep = std::max(longestSleep.load(), ms);
            now += int64_t{ms} * 1000;
        };
    }
};

TEST_F(ProgramTest, CompletionPollGivesUpAtTheLimit) {
    for (LoaderVariant variant : kVariants) {
        SCOPED_TRACE(nameOf(variant));
        // A camera that never reports completion, and each poll request takes a minute.
        FakeTime time;
        const auto answer = ScriptedLoader::camera(variant, 1000000);
        ScriptedLoader loader(variant, [&](const ReceivedRequest& r) {
            if (r.command == flash::kCommandEnd && r.endCount > 0) time.now += 60000000;
            return answer(r);
        });
        FlashLoaderSettings settings = quickSettings();
        time.apply(settings);
        settings.completionLimitMicroseconds = 10LL * 60 * 1000000;
        EXPECT_EQ(program(variant, imageFile(variant, randomBytes(100, 9)), settings), -3);
        // The end command, then polls until ten minutes have passed: ten polls of one request, or
        // four of pofExchange's three tries.
        const size_t polls = variant == LoaderVariant::Pof ? 12 : 10;
        EXPECT_EQ(withCommand(loader.requests(), flash::kCommandEnd).size(), 1 + polls);
        // A poll that waited its full time for an answer is sent again at once.
        if (variant != LoaderVariant::Bin) {
            EXPECT_EQ(time.sleeps, 0);
        }
    }
}

TEST_F(ProgramTest, PollIsPacedWhileTheCameraReportsItIsStillProgramming) {
    // A bin loader answers every poll at once with "still programming" until it is done, 3 s after
    // the end command.
    FakeTime time;
    const int64_t programming = 3000000;
    int64_t done = 0;
    ScriptedLoader loader(LoaderVariant::Bin, [&](const ReceivedRequest& r) {
        if (r.command != flash::kCommandEnd) return std::optional(statusReply(0));
        if (r.endCount == 0) {
            done = time.now + programming;
            return std::optional(statusReply(0));
        }
        return std::optional(statusReply(time.now >= done ? 3 : 2));
    });
    FlashLoaderSettings settings = quickSettings();
    time.apply(settings);
    ASSERT_EQ(program(LoaderVariant::Bin, imageFile(LoaderVariant::Bin, randomBytes(600, 5)), settings), 0);
    const size_t polls = withCommand(loader.requests(), flash::kCommandEnd).size() - 1;
    const size_t paced = static_cast<size_t>(programming / kCompletionPollPaceMicroseconds);
    EXPECT_GE(polls, paced);
    EXPECT_LE(polls, paced + 2);
    EXPECT_LE(time.longestSleep, kCompletionPollPaceMicroseconds / 1000);
    // Completion is seen within one pace of the camera finishing.
    EXPECT_LT(time.now - done, kCompletionPollPaceMicroseconds);
}

TEST_F(ProgramTest, ReplyPortHeldByAnotherProgramFailsTheBegin) {
    platform::UdpSocket holder = platform::UdpSocket::open();
    ASSERT_TRUE(holder.bind(0, flash::kSrecReplyPort));
    ScriptedLoader loader(LoaderVariant::Srec, ScriptedLoader::camera(LoaderVariant::Srec));
    ::testing::internal::CaptureStderr();
    const int result = program(LoaderVariant::Srec, imageFile(LoaderVariant::Srec, randomBytes(10, 1)));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: bind() failed\n");
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(loader.requests().empty());
}

TEST_F(ProgramTest, ProgramDefaultsShowNoProgressWhereStandardErrorIsNoTerminal) {
    // Standard error is captured into a file here, as when the program's output is redirected.
    ScriptedLoader loader(LoaderVariant::Srec, ScriptedLoader::camera(LoaderVariant::Srec));
    const std::string path = imageFile(LoaderVariant::Srec, randomBytes(2000, 12));
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    const int result = programSrec(loopbackCamera(), path);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(loader.image(), randomBytes(2000, 12));
}

TEST_F(ProgramTest, ReplyPortTakenWhileCameraProgramsIsShownOnceAndThePollGoesOn) {
    for (LoaderVariant variant : {LoaderVariant::Srec, LoaderVariant::Pof}) {
        SCOPED_TRACE(nameOf(variant));
        const uint16_t replyPort = variant == LoaderVariant::Srec ? flash::kSrecReplyPort : flash::kPofReplyPort;
        // Once the end command is answered, another program takes the reply port as soon as we let go
        // of it, and lets go of it again after three of our paced rounds. The camera is silent to the
        // first two polls that reach it and then reports completion. The port is taken on our own
        // thread, when the upload next reads its clock with the port free, so no scheduling decides
        // who gets it.
        FakeTime time;
        platform::UdpSocket holder = platform::UdpSocket::open();
        std::atomic<bool> endAnswered{false};
        bool taken = false;
        int sleepsWhenTaken = -1;
        const auto answer = ScriptedLoader::camera(variant, 2);
        auto loader = std::make_unique<ScriptedLoader>(variant, [&](const ReceivedRequest& r) {
            if (r.command == flash::kCommandEnd && r.endCount == 0) endAnswered = true;
            return answer(r);
        });
        FlashLoaderSettings settings = quickSettings();
        time.apply(settings);
        const auto readClock = settings.clock;
        settings.clock = [&] {
            if (endAnswered && !taken && holder.bind(0, replyPort)) {
                taken = true;
                sleepsWhenTaken = time.sleeps;
            }
            return readClock();
        };
        const auto pause = settings.sleep;
        settings.sleep = [&](uint32_t ms) {
            pause(ms);
            if (taken && time.sleeps == sleepsWhenTaken + 3) holder.close();
        };
        // The progress line goes to standard error too, so that we see what the user sees.
        StatusLine line([](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); });
        settings.statusLine = &line;
        ::testing::internal::CaptureStderr();
        const int result = program(variant, imageFile(variant, randomBytes(700, 13)), settings);
        const std::string error = ::testing::internal::GetCapturedStderr();
        loader.reset();
        ASSERT_TRUE(taken) << "the reply port was never free between rounds";
        EXPECT_EQ(result, 0) << "the camera finished while the port was taken";
        // Each round that failed on our side waited out its pace before the next.
        EXPECT_GE(time.sleeps, 3);
        EXPECT_EQ(time.longestSleep, kCompletionPollPaceMicroseconds / 1000);
        const size_t message = error.find("Error: bind() failed\n");
        ASSERT_NE(message, std::string::npos) << error;
        EXPECT_EQ(error.find("Error:", message + 1), std::string::npos) << "one error line, not one per poll";
        // The progress line was blanked and the cursor put back to its start before the message.
        ASSERT_GT(message, 2u);
        EXPECT_EQ(error[message - 1], '\r');
        EXPECT_EQ(error[message - 2], ' ');
    }
}

TEST_F(ProgramTest, ProgressGoesToItsSinkAndIsClearedAtTheEnd) {
    std::string shown;
    FlashLoaderSettings settings = quickSettings();
    StatusLine line([&shown](std::string_view text) { shown += text; });
    settings.statusLine = &line;
    ScriptedLoader loader(LoaderVariant::Bin, ScriptedLoader::camera(LoaderVariant::Bin, 1));
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(program(LoaderVariant::Bin, imageFile(LoaderVariant::Bin, randomBytes(1025, 2)), settings), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(shown.find("sending 1025 of 1025 bytes (100%)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("camera programming"), std::string::npos) << shown;
    // The last thing written blanks the line and returns to its start.
    const size_t lastStart = shown.rfind('\r', shown.size() - 2);
    EXPECT_EQ(shown.substr(lastStart + 1).find_first_not_of(' '), shown.size() - lastStart - 2);
    EXPECT_EQ(shown.back(), '\r');
}

}  // namespace
