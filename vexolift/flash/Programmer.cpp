// The camera's flash loader: the three datagram exchanges and the operations that send an image file.
#include "flash/Programmer.h"

#include "flash/FlashProtocol.h"
#include "flash/ReplyPort.h"
#include "platform/Console.h"
#include "platform/Time.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <limits>
#include <new>
#include <optional>
#include <vector>

namespace {

constexpr size_t kSrecReceiveBuffer = 528;
constexpr size_t kPofReceiveBuffer = 12;
constexpr size_t kBinReceiveBuffer = 528;
constexpr int kDefaultTries = 3;
// The srec and pof loaders want a short rest between two requests.
constexpr uint32_t kPauseAfterExchangeMilliseconds = 10;

// Every bin request of the program carries the next value; never reset.
std::atomic<uint32_t> binSequence{0};

// What one exchange came to. A failure on our side (no socket, the reply port taken, a failed
// wait) is told apart from the camera's silence, with the text a user is shown for it, if any.
struct ExchangeOutcome {
    int result = -1;
    bool localFailure = false;
    const char* message = nullptr;
    // No reply came, and every try waited its full time for one.
    bool waitedOut = false;
};

ExchangeOutcome localFailure(int result, const char* message) { return {result, true, message, false}; }

// The public exchanges show their failures themselves, as a message box would.
int shown(const ExchangeOutcome& outcome) {
    if (outcome.message != nullptr) platform::showMessage(outcome.message, "Error");
    return outcome.result;
}

// How an srec or pof loader is reached: it answers on a port of its own.
struct ReplyPortLoader {
    uint16_t devicePort;
    uint16_t replyPort;
    size_t receiveBuffer;
    bool reportWaitFailure;
};

constexpr ReplyPortLoader kSrecLoader{flash::kSrecDevicePort, flash::kSrecReplyPort, kSrecReceiveBuffer, true};
constexpr ReplyPortLoader kPofLoader{flash::kPofDevicePort, flash::kPofReplyPort, kPofReceiveBuffer, false};

ExchangeOutcome replyPortExchange(const ReplyPortLoader& loader, uint32_t cameraAddress, uint32_t command,
                                  std::span<const uint8_t> payload, std::span<uint8_t> reply, int tries,
                                  uint32_t timeoutMicroseconds) {
    const platform::Endpoint camera{cameraAddress, loader.devicePort};

    platform::UdpSocket sender = platform::UdpSocket::open();
    if (!sender.isValid()) return localFailure(-1, "Error at socket()");
    // The reply port is the host's: uploads to other cameras may wait on it too, each handed its own
    // camera's replies.
    int failure = 0;
    std::optional<ReplyPortLease> replies =
        ReplyPortLease::take(loader.replyPort, loader.receiveBuffer, cameraAddress, failure);
    if (!replies) return failure == -1 ? localFailure(-1, "Error at socket()") : localFailure(-2, "bind() failed");

    const std::vector<uint8_t> request = flash::encodeRequest(command, 0, payload);

    ExchangeOutcome outcome;
    outcome.waitedOut = true;
    for (int attempt = 0; attempt < tries; ++attempt) {
        // A reply port opened a moment ago can still hold a late reply meant for an earlier exchange.
        replies->discardPending();
        sender.sendTo(request, camera);
        const PortReply received = replies->await(timeoutMicroseconds);
        if (received.wait == platform::WaitResult::Failed)
            return localFailure(-2, loader.reportWaitFailure ? "select() failed" : nullptr);
        if (received.wait != platform::WaitResult::Ready) continue;
        outcome.waitedOut = false;
        // Whatever arrives for us on the reply port is the camera's answer, but an empty datagram or
        // one longer than our buffer is not, and we ask again.
        if (received.received.status != platform::ReceiveStatus::Ok || received.received.truncated ||
            received.received.length == 0)
            continue;
        if (!reply.empty() && received.received.length <= reply.size())
            std::copy_n(received.bytes.begin(), received.received.length, reply.begin());
        outcome.result = 0;
        break;
    }

    sender.close();
    replies.reset();
    platform::sleepMilliseconds(kPauseAfterExchangeMilliseconds);
    return outcome;
}

ExchangeOutcome binExchangeOutcome(platform::UdpSocket& socket, const platform::Endpoint& camera, uint32_t command,
                                   std::span<const uint8_t> payload, std::span<uint8_t> reply, int tries,
                                   uint32_t timeoutMicroseconds) {
    // A receive time-out of 0 would wait for ever, so a wait below 1 ms becomes 1 ms.
    if (!socket.setReceiveTimeout(std::max<uint32_t>(1, timeoutMicroseconds / 1000))) return localFailure(-11, nullptr);

    const uint32_t sequence = ++binSequence;
    const std::vector<uint8_t> request = flash::encodeRequest(command, sequence, payload);
    std::array<uint8_t, kBinReceiveBuffer> buffer;

    ExchangeOutcome outcome;
    outcome.waitedOut = true;
    for (int attempt = 0; attempt < tries; ++attempt) {
        // The socket lives for the whole upload: a reply that came after its try was given up (the camera
        // answering twice, once to each try) is still waiting here and would be taken for this request's.
        socket.discardPending();
        socket.sendTo(request, camera);
        const platform::Received received = socket.receiveFrom(buffer);
        // A receive that fails at once (a port-unreachable from the camera) did not wait.
        if (received.status != platform::ReceiveStatus::Timeout) outcome.waitedOut = false;
        if (received.status != platform::ReceiveStatus::Ok || received.truncated || received.length == 0) continue;
        // A reply too short to hold a status says nothing; we ask again.
        const std::optional<int32_t> status =
            flash::decodeReplyStatus(std::span<const uint8_t>(buffer.data(), received.length));
        if (!status) continue;
        outcome.result = *status;
        if (*status == 0 && !reply.empty() && received.length <= reply.size())
            std::copy_n(buffer.begin(), received.length, reply.begin());
        return outcome;
    }
    return outcome;
}

// The firmware file, read whole; nothing when it cannot be opened or read completely, or is too
// long for the 32-bit lengths of the protocol.
std::optional<std::vector<uint8_t>> readWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    file.seekg(0, std::ios::beg);
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (!bytes.empty() && !file.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    // A file that grows while we read it would otherwise lose its tail without a word.
    if (file.peek() != std::char_traits<char>::eof()) return std::nullopt;
    return bytes;
}

// One variant of the loader, as the upload sees it.
struct Loader {
    // One exchange with the given wait per try; the variant's own number of tries.
    std::function<ExchangeOutcome(uint32_t command, std::span<const uint8_t> payload, uint32_t timeoutMicroseconds)>
        exchange;
    // One completion poll with the given wait.
    std::function<ExchangeOutcome(uint32_t timeoutMicroseconds)> poll;
    std::function<bool(int result)> complete;
};

// Begin, the data in order, end, and the completion poll.
int uploadImage(std::span<const uint8_t> image, const Loader& loader, const FlashLoaderSettings& settings) {
    const UploadProgress::Clock clock = settings.clock ? settings.clock : UploadProgress::Clock(platform::monotonicMicroseconds);
    const auto sleep = settings.sleep ? settings.sleep : std::function<void(uint32_t)>(platform::sleepMilliseconds);
    UploadProgress progress(settings.statusLine, clock);
    // An error line must not be written into the middle of the progress line.
    const auto showFailure = [&](const ExchangeOutcome& outcome) {
        if (outcome.message == nullptr) return;
        progress.clear();
        platform::showMessage(outcome.message, "Error");
    };
    // One exchange of the upload; its failure ends the upload with `failed`.
    const auto step = [&](uint32_t command, std::span<const uint8_t> payload, int failed) {
        const ExchangeOutcome outcome = loader.exchange(command, payload, settings.exchangeTimeoutMicroseconds);
        if (outcome.result >= 0) return 0;
        showFailure(outcome);
        return failed;
    };
    progress.start(image.size());

    const auto begin = flash::encodeBeginPayload(static_cast<uint32_t>(image.size()));
    if (const int failed = step(flash::kCommandBegin, begin, -1)) return failed;

    for (size_t offset = 0; offset < image.size(); offset += flash::kChunkLength) {
        const size_t length = std::min(flash::kChunkLength, image.size() - offset);
        const auto data = flash::encodeDataPayload(static_cast<uint32_t>(offset), image.subspan(offset, length));
        if (const int failed = step(flash::kCommandData, data, -2)) return failed;
        progress.sent(offset + length);
    }

    if (const int failed = step(flash::kCommandEnd, {}, -3)) return failed;

    // The camera stores the image now and tells us when it is done; one that never does is given
    // up after the limit. Nothing else ends the poll: a failure on our side may pass (another
    // program lets go of the reply port) while the camera goes on programming.
    const int64_t pollStart = clock();
    bool failureShown = false;
    for (;;) {
        progress.programming();
        const int64_t roundStart = clock();
        const ExchangeOutcome outcome = loader.poll(settings.pollTimeoutMicroseconds);
        if (loader.complete(outcome.result)) return 0;
        if (outcome.localFailure && !failureShown) {
            showFailure(outcome);
            failureShown = true;
        }
        const int64_t now = clock();
        if (now - pollStart >= settings.completionLimitMicroseconds) return -3;
        const int64_t spent = now - roundStart;
        if (!outcome.waitedOut && spent < kCompletionPollPaceMicroseconds)
            sleep(static_cast<uint32_t>((kCompletionPollPaceMicroseconds - spent + 999) / 1000));
    }
}

Loader replyPortLoader(const ReplyPortLoader& variant, uint32_t cameraAddress) {
    Loader loader;
    loader.exchange = [&variant, cameraAddress](uint32_t command, std::span<const uint8_t> payload, uint32_t timeout) {
        return replyPortExchange(variant, cameraAddress, command, payload, {}, kDefaultTries, timeout);
    };
    // The srec loader is polled with one try per round; pofExchange always makes its three.
    const int pollTries = &variant == &kSrecLoader ? 1 : kDefaultTries;
    loader.poll = [&variant, cameraAddress, pollTries](uint32_t timeout) {
        return replyPortExchange(variant, cameraAddress, flash::kCommandEnd, {}, {}, pollTries, timeout);
    };
    loader.complete = [](int result) { return result >= 0; };
    return loader;
}

}  // namespace

FlashLoaderSettings FlashLoaderSettings::standard() {
    FlashLoaderSettings settings;
    settings.clock = platform::monotonicMicroseconds;
    settings.sleep = platform::sleepMilliseconds;
    settings.statusLine = &StatusLine::console();
    return settings;
}

int srecExchange(uint32_t cameraAddress, uint32_t command, std::span<const uint8_t> payload,
                 std::span<uint8_t> reply, int tries, uint32_t timeoutMicroseconds) {
    return shown(replyPortExchange(kSrecLoader, cameraAddress, command, payload, reply, tries, timeoutMicroseconds));
}

int pofExchange(uint32_t cameraAddress, uint32_t command, std::span<const uint8_t> payload,
                uint32_t timeoutMicroseconds) {
    return shown(replyPortExchange(kPofLoader, cameraAddress, command, payload, {}, kDefaultTries, timeoutMicroseconds));
}

int binExchange(platform::UdpSocket& socket, const platform::Endpoint& camera, uint32_t command,
                std::span<const uint8_t> payload, std::span<uint8_t> reply, int tries,
                uint32_t timeoutMicroseconds) {
    return shown(binExchangeOutcome(socket, camera, command, payload, reply, tries, timeoutMicroseconds));
}

int programImage(ImageLoader loader, uint32_t cameraAddress, const std::string& path) {
    switch (loader) {
        case ImageLoader::Srec: return programSrec(cameraAddress, path);
        case ImageLoader::Pof: return programPof(cameraAddress, path);
        case ImageLoader::Bin: return programBin(cameraAddress, path);
    }
    return -1;
}

int programSrec(uint32_t cameraAddress, const std::string& path) {
    return programSrec(cameraAddress, path, FlashLoaderSettings::standard());
}

int programPof(uint32_t cameraAddress, const std::string& path) {
    return programPof(cameraAddress, path, FlashLoaderSettings::standard());
}

int programBin(uint32_t cameraAddress, const std::string& path) {
    return programBin(cameraAddress, path, FlashLoaderSettings::standard());
}

int programSrec(uint32_t cameraAddress, const std::string& path, const FlashLoaderSettings& settings) {
    const std::optional<std::vector<uint8_t>> file = readWholeFile(path);
    if (!file) return -10;
    return uploadImage(*file, replyPortLoader(kSrecLoader, cameraAddress), settings);
}

int programPof(uint32_t cameraAddress, const std::string& path, const FlashLoaderSettings& settings) {
    const std::optional<std::vector<uint8_t>> file = readWholeFile(path);
    if (!file) return -10;
    // The image ends where the bit count after the first 0xFF says; a file that cannot hold the
    // count or the image is refused before we send anything.
    const std::optional<size_t> imageLength = flash::pofImageLength(*file);
    if (!imageLength) return -100;
    return uploadImage(std::span<const uint8_t>(file->data(), *imageLength), replyPortLoader(kPofLoader, cameraAddress),
                       settings);
}

int programBin(uint32_t cameraAddress, const std::string& path, const FlashLoaderSettings& settings) {
    const std::optional<std::vector<uint8_t>> file = readWholeFile(path);
    if (!file) return -10;
    // One unbound socket for the whole upload; the camera answers the port it was sent from.
    platform::UdpSocket socket = platform::UdpSocket::open();
    if (!socket.isValid()) return shown(localFailure(-1, "Error at socket()"));
    const platform::Endpoint camera{cameraAddress, flash::kBinDevicePort};
    Loader loader;
    loader.exchange = [&socket, &camera](uint32_t command, std::span<const uint8_t> payload, uint32_t timeout) {
        return binExchangeOutcome(socket, camera, command, payload, {}, kDefaultTries, timeout);
    };
    loader.poll = [&socket, &camera](uint32_t timeout) {
        return binExchangeOutcome(socket, camera, flash::kCommandEnd, {}, {}, 1, timeout);
    };
    loader.complete = [](int result) { return result == flash::kStatusComplete; };
    return uploadImage(*file, loader, settings);
}
