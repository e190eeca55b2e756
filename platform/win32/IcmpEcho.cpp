// Windows implementation of the echo facility: "icmp.dll" loaded by name, with IcmpCreateFile,
// IcmpSendEcho and IcmpCloseHandle looked up in it.
#include "platform/IcmpEcho.h"

#include "platform/UniqueHandle.h"
#include "platform/win32/EchoReplies.h"

#include <winsock2.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace platform {

namespace {

using CreateFunction = decltype(&::IcmpCreateFile);
using CloseFunction = decltype(&::IcmpCloseHandle);
using SendFunction = decltype(&::IcmpSendEcho);

template <class Function>
Function entryPoint(void* library, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name)));
}

// Closes the echo handle on every path.
struct EchoHandle {
    HANDLE handle;
    CloseFunction close;
    ~EchoHandle() {
        if (handle != INVALID_HANDLE_VALUE) close(handle);
    }
};

}  // namespace

struct IcmpEcho::State {
    LibraryHandle library;
    CreateFunction create = nullptr;
    CloseFunction close = nullptr;
    SendFunction send = nullptr;
};

IcmpEcho IcmpEcho::open(OpenError& error) {
    IcmpEcho echo;
    LibraryHandle library(::LoadLibraryA("icmp.dll"));
    if (!library.isValid()) {
        error = OpenError::Unavailable;
        return echo;
    }
    auto state = std::make_unique<State>();
    state->create = entryPoint<CreateFunction>(library.get(), "IcmpCreateFile");
    state->close = entryPoint<CloseFunction>(library.get(), "IcmpCloseHandle");
    state->send = entryPoint<SendFunction>(library.get(), "IcmpSendEcho");
    if (state->create == nullptr || state->close == nullptr || state->send == nullptr) {
        error = OpenError::EntryPointMissing;
        return echo;
    }
    state->library = std::move(library);
    echo.state_ = std::move(state);
    error = OpenError::None;
    return echo;
}

EchoResult IcmpEcho::echo(uint32_t address, std::span<const uint8_t> payload, uint32_t timeoutMilliseconds) {
    if (!state_) return EchoResult::NoHandle;
    const EchoHandle handle{state_->create(), state_->close};
    if (handle.handle == INVALID_HANDLE_VALUE) return EchoResult::NoHandle;

    // Room for one reply record per answer that can come, with the echoed payload and an ICMP
    // error's 8 bytes: a record is larger on 64-bit Windows, so its size is the system's.
    constexpr size_t kRecords = 4;
    std::vector<uint8_t> replies;
    std::vector<uint8_t> request;
    try {
        replies.resize(kRecords * (sizeof(ICMP_ECHO_REPLY) + payload.size() + 8));
        request.assign(payload.begin(), payload.end());
    } catch (const std::bad_alloc&) {
        return EchoResult::NoMemory;
    }

    const DWORD count = state_->send(handle.handle, htonl(address), request.empty() ? nullptr : request.data(),
                                     static_cast<WORD>(request.size()), nullptr, replies.data(),
                                     static_cast<DWORD>(replies.size()), timeoutMilliseconds);
    // The records lie at the start of the buffer, one per reply counted.
    const auto* replyRecords = reinterpret_cast<const ICMP_ECHO_REPLY*>(replies.data());
    std::array<win32::EchoRecord, kRecords> records{};
    const size_t counted = std::min<size_t>(count, kRecords);
    for (size_t i = 0; i < counted; ++i) records[i] = {replyRecords[i].Address, replyRecords[i].Status};
    static_assert(IP_SUCCESS == win32::kEchoStatusSuccess);
    return win32::destinationAnswered(std::span<const win32::EchoRecord>(records.data(), counted), htonl(address))
               ? EchoResult::Reply
               : EchoResult::NoReply;
}

// Here, where the state is complete.
IcmpEcho::IcmpEcho() = default;
IcmpEcho::~IcmpEcho() = default;
IcmpEcho::IcmpEcho(IcmpEcho&& other) noexcept = default;
IcmpEcho& IcmpEcho::operator=(IcmpEcho&& other) noexcept = default;

}  // namespace platform
