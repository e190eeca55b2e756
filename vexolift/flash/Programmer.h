// The camera's flash loader: the three datagram exchanges and the operations that send an image file.
#pragma once

#include "flash/UploadProgress.h"
#include "platform/Socket.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

// How an image upload is paced, bounded and shown. The defaults are what the program uses.
struct FlashLoaderSettings {
    // Microseconds on a clock that never jumps; bounds the completion poll and times the progress.
    UploadProgress::Clock clock;
    // A camera that never reports completion is given up after this long, counted from the end
    // command's reply.
    int64_t completionLimitMicroseconds = 10LL * 60 * 1000000;
    // Wait per try for begin, data and end (3 tries each).
    uint32_t exchangeTimeoutMicroseconds = 200000;
    // Wait per completion poll.
    uint32_t pollTimeoutMicroseconds = 1000000;
    // How the completion poll waits out the rest of its pace.
    std::function<void(uint32_t milliseconds)> sleep;
    // Where the progress line is drawn; none shows nothing.
    StatusLine* statusLine = nullptr;

    // The program's settings: the monotonic clock, the platform's sleep, and progress on the
    // console's status line.
    static FlashLoaderSettings standard();
};

// srec loader: request to port 8704, reply on local port 8705 (a fresh socket pair per call).
// cameraAddress is in host byte order. A reply that fits `reply` (not empty) is copied into it.
// Results: 0 a reply arrived; -1 none in all tries, or no socket; -2 the reply port could not be
// bound or the wait failed.
int srecExchange(uint32_t cameraAddress, uint32_t command, std::span<const uint8_t> payload,
                 std::span<uint8_t> reply = {}, int tries = 3, uint32_t timeoutMicroseconds = 200000);

// pof loader: request to port 8706, reply of at most 12 bytes on local port 8707, 3 tries.
// Results as srecExchange.
int pofExchange(uint32_t cameraAddress, uint32_t command, std::span<const uint8_t> payload,
                uint32_t timeoutMicroseconds = 200000);

// bin loader, on the caller's socket; the camera (host byte order, port 2200) answers the sender.
// Every call takes the next value of the program-wide sequence counter (the first call sends 1).
// Results: 0 a reply with status 0 (copied to `reply` when it fits); the reply's status when it
// is not 0; -1 no reply in all tries; -11 the receive time-out could not be set.
int binExchange(platform::UdpSocket& socket, const platform::Endpoint& camera, uint32_t command,
                std::span<const uint8_t> payload, std::span<uint8_t> reply = {}, int tries = 3,
                uint32_t timeoutMicroseconds = 200000);

// A camera that is programming its flash is asked at most once per pace whether it is done: its
// loader runs on a small processor that is busy writing the flash, and a poll per round trip would
// flood it (and keep one of our processors busy for the whole programming time). A poll that waited
// its full time-out for an answer is sent again at once.
inline constexpr int64_t kCompletionPollPaceMicroseconds = 50000;

// Send the image in the file at `path` to the camera at cameraAddress (host byte order) and
// wait until the camera has stored it. Results: 0 done; -10 the file cannot be read whole;
// -1 begin failed; -2 a data command failed; -3 the end command failed, or the camera did not
// report completion within the limit; programPof only: -100 the file holds no 0xFF byte, ends
// before the bit count after it, or is shorter than the image that count gives. A poll that fails
// on our side (a reply port briefly taken) does not end the upload: the camera may still finish;
// its error is shown once per upload. Shows progress as the settings say.
int programSrec(uint32_t cameraAddress, const std::string& path);
int programPof(uint32_t cameraAddress, const std::string& path);
int programBin(uint32_t cameraAddress, const std::string& path);

// The camera's three flash loaders, one per kind of image; each listens on ports of its own.
enum class ImageLoader { Srec, Pof, Bin };
// The upload of that loader with the program's settings: programSrec, programPof or programBin.
int programImage(ImageLoader loader, uint32_t cameraAddress, const std::string& path);

int programSrec(uint32_t cameraAddress, const std::string& path, const FlashLoaderSettings& settings);
int programPof(uint32_t cameraAddress, const std::string& path, const FlashLoaderSettings& settings);
int programBin(uint32_t cameraAddress, const std::string& path, const FlashLoaderSettings& settings);
