// The camera's flash loader: the three datagram exchanges and the operations that send an image file.
#include "flash/Programmer.h"

#include "flash/FlashProtocol.h"
#include "platform/Console.h"
#include "platform/Time.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <fstream>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <vector>

namespace {

constexpr size_t kSrecReceiveBuffer = 528;
constexpr size_t kPofReceiveBuffer = 12;
static_assert(kPofReceiveBuffer <= kSrecReceiveBuffer);
constexpr size_t kBinReceiveBuffer = 528;
constexpr int kDefaultTries = 3;
// The srec and pof loaders want a short rest between two requests.
constexpr uint32_t kPauseAfterExchangeMilliseconds = 10;

// Every bin request of the program carries the next value; never reset.
std::atomic<uint32_t> binSequence{0};

// The progress line of the upload under way, if one is shown; an error line must not be
// written into its middle.
UploadProgress* shownProgress = nullptr;
// Socket failures reported so far; an upload sees from it that an exchange failed on our side.
unsigned socketFailures = 0;

void showSocketFailure(const char* text) {
    ++socketFailures;
    if (shownProgress != nullptr) shownProgress->clear();
    platform::showMessage(text, "Error");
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

int replyPortExchange(const ReplyPortLoader& loader, uint32_t cameraAddress, uint32_t command,
                      std::span<const uint8_t> payload, std::span<uint8_t> reply, int tries,
                      uint32_t timeoutMicroseconds) {
    const platform::Endpoint camera{byteorder::fromNetworkOrder(cameraAddress), loader.devicePort};

    platform::UdpSocket sender = platform::UdpSocket::open();
    if (!sender.isValid()) {
        showSocketFailure("Error at socket()");
        return -1;
    }
    platform::UdpSocket listener = platform::UdpSocket::open();
    if (!listener.isValid()) {
        showSocketFailure("Error at socket()");
        return -1;
    }
    // Any local address: the camera answers to whichever of ours it was reached from.
    if (!listener.bind(0, loader.replyPort)) {
        showSocketFailure("bind() failed");
        return -2;
    }

    const std::vector<uint8_t> request = flash::encodeRequest(command, 0, payload);
    // The largest receive buffer of the two loaders, cut to this one's size.
    std::array<uint8_t, kSrecReceiveBuffer> storage;
    const std::span<uint8_t> buffer(storage.data(), loader.receiveBuffer);
    listener.setBlocking(true);

    int result = -1;
    for (int attempt = 0; attempt < tries; ++attempt) {
        sender.sendTo(request, camera);
        const platform::WaitResult wait = listener.waitReadable(timeoutMicroseconds);
        if (wait == platform::WaitResult::Failed) {
            if (loader.reportWaitFailure)
                showSocketFailure("select() failed");
            else
                ++socketFailures;
            return -2;
        }
        if (wait != platform::WaitResult::Ready) continue;
        const platform::Received received = listener.receiveFrom(buffer);
        // Whatever arrives on the reply port is the camera's answer, but an empty datagram or
        // one longer than our buffer is not, and we ask again.
        if (received.status != platform::ReceiveStatus::Ok || received.truncated || received.length == 0) continue;
        if (!reply.empty() && received.length <= reply.size())
            std::copy_n(buffer.begin(), received.length, reply.begin());
        result = 0;
        break;
    }

    sender.close();
    listener.close();
    platform::sleepMilliseconds(kPauseAfterExchangeMilliseconds);
    return result;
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
    std::function<int(uint32_t command, std::span<const uint8_t> payload, uint32_t timeoutMicroseconds)> exchange;
    // One completion poll with the given wait.
    std::function<int(uint32_t timeoutMicroseconds)> poll;
    std::function<bool(int result)> complete;
};

// Marks the progress line as the one that error lines must clear first.
class ShownProgress {
public:
    explicit ShownProgress(UploadProgress& progress) : previous_(shownProgress) { shownProgress = &progress; }
    ~ShownProgress() { shownProgress = previous_; }
    ShownProgress(const ShownProgress&) = delete;
    ShownProgress& operator=(const ShownProgress&) = delete;

private:
    UploadProgress* previous_;
};

// Begin, the data in order, end, and the completion poll.
int uploadImage(std::span<const uint8_t> image, const Loader& loader, const FlashLoaderSettings& settings) {
    const UploadProgress::Clock clock = settings.clock ? settings.clock : UploadProgress::Clock(platform::monotonicMicroseconds);
    UploadProgress progress(settings.progressSink, clock);
    const ShownProgress shown(progress);
    progress.start(image.size());

    const auto begin = flash::encodeBeginPayload(static_cast<uint32_t>(image.size()));
    if (loader.exchange(flash::kCommandBegin, begin, settings.exchangeTimeoutMicroseconds) < 0) return -1;

    for (size_t offset = 0; offset < image.size(); offset += flash::kChunkLength) {
        const size_t length = std::min(flash::kChunkLength, image.size() - offset);
        const auto data = flash::encodeDataPayload(static_cast<uint32_t>(offset), image.subspan(offset, length));
        if (loader.exchange(flash::kCommandData, data, settings.exchangeTimeoutMicroseconds) < 0) return -2;
        progress.sent(offset + length);
    }

    if (loader.exchange(flash::kCommandEnd, {}, settings.exchangeTimeoutMicroseconds) < 0) return -3;

    // The camera stores the image now and tells us when it is done; one that never does is
    // given up after the limit. A poll that fails on our side (reply port taken, no socket) would
    // fail again at once, round after round, so it ends the upload instead.
    const int64_t pollStart = clock();
    for (;;) {
        progress.programming();
        const unsigned failuresBefore = socketFailures;
        const int result = loader.poll(settings.pollTimeoutMicroseconds);
        if (loader.complete(result)) return 0;
        if (socketFailures != failuresBefore) return -3;
        if (clock() - pollStart >= settings.completionLimitMicroseconds) return -3;
    }
}

Loader srecLoader(uint32_t cameraAddress) {
    Loader loader;
    loader.exchange = [cameraAddress](uint32_t command, std::span<const uint8_t> payload, uint32_t timeout) {
        return srecExchange(cameraAddress, command, payload, {}, kDefaultTries, timeout);
    };
    loader.poll = [cameraAddress](uint32_t timeout) {
        return srecExchange(cameraAddress, flash::kCommandEnd, {}, {}, 1, timeout);
    };
    loader.complete = [](int result) { return result >= 0; };
    return loader;
}

Loader pofLoader(uint32_t cameraAddress) {
    Loader loader;
    loader.exchange = [cameraAddress](uint32_t command, std::span<const uint8_t> payload, uint32_t timeout) {
        return pofExchange(cameraAddress, command, payload, timeout);
    };
    // pofExchange makes its 3 tries also when it polls.
    loader.poll = [cameraAddress](uint32_t timeout) { return pofExchange(cameraAddress, flash::kCommandEnd, {}, timeout); };
    loader.complete = [](int result) { return result >= 0; };
    return loader;
}

}  // namespace

FlashLoaderSettings FlashLoaderSettings::standard() {
    FlashLoaderSettings settings;
    settings.clock = platform::monotonicMicroseconds;
    settings.progressSink = UploadProgress::standardErrorSink();
    return settings;
}

int srecExchange(uint32_t cameraAddress, uint32_t command, std::span<const uint8_t> payload,
                 std::span<uint8_t> reply, int tries, uint32_t timeoutMicroseconds) {
    return replyPortExchange(kSrecLoader, cameraAddress, command, payload, reply, tries, timeoutMicroseconds);
}

int pofExchange(uint32_t cameraAddress, uint32_t command, std::span<const uint8_t> payload,
                uint32_t timeoutMicroseconds) {
    return replyPortExchange(kPofLoader, cameraAddress, command, payload, {}, kDefaultTries, timeoutMicroseconds);
}

int binExchange(platform::UdpSocket& socket, const platform::Endpoint& camera, uint32_t command,
                std::span<const uint8_t> payload, std::span<uint8_t> reply, int tries,
                uint32_t timeoutMicroseconds) {
    // A receive time-out of 0 would wait for ever, so a wait below 1 ms becomes 1 ms.
    if (!socket.setReceiveTimeout(std::max<uint32_t>(1, timeoutMicroseconds / 1000))) {
        ++socketFailures;
        return -11;
    }

    const uint32_t sequence = ++binSequence;
    const std::vector<uint8_t> request = flash::encodeRequest(command, sequence, payload);
    std::array<uint8_t, kBinReceiveBuffer> buffer;

    for (int attempt = 0; attempt < tries; ++attempt) {
        socket.sendTo(request, camera);
        const platform::Received received = socket.receiveFrom(buffer);
        if (received.status != platform::ReceiveStatus::Ok || received.truncated || received.length == 0) continue;
        // A reply too short to hold a status says nothing; we ask again.
        const std::optional<int32_t> status =
            flash::decodeReplyStatus(std::span<const uint8_t>(buffer.data(), received.length));
        if (!status) continue;
        if (*status != 0) return *status;
        if (!reply.empty() && received.length <= reply.size())
            std::copy_n(buffer.begin(), received.length, reply.begin());
        return 0;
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
    return uploadImage(*file, srecLoader(cameraAddress), settings);
}

int programPof(uint32_t cameraAddress, const std::string& path, const FlashLoaderSettings& settings) {
    const std::optional<std::vector<uint8_t>> file = readWholeFile(path);
    if (!file) return -10;
    // The image ends where the bit count after the first 0xFF says; a file that cannot hold the
    // count or the image is refused before we send anything.
    const std::optional<size_t> imageLength = flash::pofImageLength(*file);
    if (!imageLength) return -100;
    return uploadImage(std::span<const uint8_t>(file->data(), *imageLength), pofLoader(cameraAddress),
                       settings);
}

int programBin(uint32_t cameraAddress, const std::string& path, const FlashLoaderSettings& settings) {
    const std::optional<std::vector<uint8_t>> file = readWholeFile(path);
    if (!file) return -10;
    // One unbound socket for the whole upload; the camera answers the port it was sent from.
    platform::UdpSocket socket = platform::UdpSocket::open();
    if (!socket.isValid()) {
        showSocketFailure("Error at socket()");
        return -1;
    }
    const platform::Endpoint camera{byteorder::fromNetworkOrder(cameraAddress), flash::kBinDevicePort};
    Loader loader;
    loader.exchange = [&socket, &camera](uint32_t command, std::span<const uint8_t> payload, uint32_t timeout) {
        return binExchange(socket, camera, command, payload, {}, kDefaultTries, timeout);
    };
    loader.poll = [&socket, &camera](uint32_t timeout) {
        return binExchange(socket, camera, flash::kCommandEnd, {}, {}, 1, timeout);
    };
    loader.complete = [](int result) { return result == flash::kStatusComplete; };
    return uploadImage(*file, loader, settings);
}
