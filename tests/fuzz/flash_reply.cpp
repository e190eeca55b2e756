// The flash loaders' replies and requests: the status word of a bin reply, a request as a camera
// parses it, and the ".pof" image length of a file.
#include "FuzzInput.h"
#include "flash/FlashProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    if (const auto status = flash::decodeReplyStatus(bytes)) FUZZ_CHECK(size >= flash::kReplyMinimumLength);
    if (const auto request = flash::decodeRequest(bytes)) {
        FUZZ_CHECK(request->payload.data() >= data && request->payload.data() + request->payload.size() <= data + size);
        // What the program would send again for it decodes to the same.
        const std::vector<uint8_t> again = flash::encodeRequest(request->command, request->sequence, request->payload);
        const auto decoded = flash::decodeRequest(again);
        FUZZ_CHECK(decoded && decoded->command == request->command && decoded->payload.size() == request->payload.size());
    }
    if (const auto length = flash::pofImageLength(bytes)) FUZZ_CHECK(*length <= size);
    return 0;
}
