// The XML check on Windows: XmlLite, loaded from "xmllite.dll" when it is needed (MinGW-w64 has its header but
// no import library). That the document is complete at its end is looked at first, without XmlLite: not every
// XmlLite says so at the end of the input (Wine's closes open elements itself, and on some cut documents it
// loops or stops the process), and a copy cut short is the damage we meet most.
#include "platform/XmlCheck.h"

#include "platform/UniqueHandle.h"
#include "platform/detail/XmlCompleteness.h"

#include <windows.h>
#include <objidl.h>
#include <xmllite.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace platform {

namespace {

using CreateReaderFunction = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

// The document as the stream XmlLite reads from. It lives on the caller's stack, longer than the reader that
// borrows it, so counting references has nothing to free.
class MemoryStream final : public ISequentialStream {
public:
    explicit MemoryStream(std::span<const uint8_t> bytes) : rest_(bytes) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (id == __uuidof(IUnknown) || id == __uuidof(ISequentialStream)) {
            *object = static_cast<ISequentialStream*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG wanted, ULONG* read) override {
        const ULONG n = static_cast<ULONG>(std::min<size_t>(wanted, rest_.size()));
        if (n > 0) std::memcpy(buffer, rest_.data(), n);
        rest_ = rest_.subspan(n);
        if (read != nullptr) *read = n;
        return n < wanted ? S_FALSE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* written) override {
        if (written != nullptr) *written = 0;
        return STG_E_ACCESSDENIED;
    }

private:
    std::span<const uint8_t> rest_;
};

struct ReaderRelease {
    void operator()(IXmlReader* reader) const { reader->Release(); }
};

// XmlLite's failures in words, for those a damaged descriptor file gives; the others by their number.
std::string describe(HRESULT result) {
    switch (static_cast<unsigned long>(result)) {
        case MX_E_INPUTEND: return "the document ends too early";
        case MX_E_ENCODING: return "a character cannot be read in the document's encoding";
        case WC_E_ELEMENTMATCH: return "mismatched tag";
        case WC_E_SYNTAX: return "syntax error";
        case WC_E_XMLCHARACTER: return "not an XML character";
        case WC_E_NAMECHARACTER: return "not a name character";
        case WC_E_LESSTHAN: return "'<' where it is not allowed";
        case WC_E_GREATERTHAN: return "'>' missing";
        case WC_E_QUOTE: return "quote missing";
        case WC_E_ROOTELEMENT: return "no root element";
        case WC_E_UNDECLAREDENTITY: return "undefined entity";
        case static_cast<unsigned long>(E_PENDING): return "the document ends too early";
        default: break;
    }
    char text[48];
    std::snprintf(text, sizeof text, "not well-formed (XmlLite error 0x%08lX)", static_cast<unsigned long>(result));
    return text;
}

}  // namespace

XmlDocument checkXmlDocument(std::span<const uint8_t> document, std::string& reason) {
    if (!detail::xmlEndsComplete(document, reason)) return XmlDocument::Damaged;
    LibraryHandle library(::LoadLibraryA("xmllite.dll"));
    if (!library.isValid()) {
        reason = "xmllite.dll cannot be loaded";
        return XmlDocument::Unavailable;
    }
    const auto create = reinterpret_cast<CreateReaderFunction>(
        reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library.get()), "CreateXmlReader")));
    if (create == nullptr) {
        reason = "xmllite.dll has no CreateXmlReader";
        return XmlDocument::Unavailable;
    }
    // The stream first: the reader that borrows it goes before it.
    MemoryStream stream(document);
    IXmlReader* made = nullptr;
    if (FAILED(create(__uuidof(IXmlReader), reinterpret_cast<void**>(&made), nullptr)) || made == nullptr) {
        reason = "XmlLite could not make a reader";
        return XmlDocument::Unavailable;
    }
    const std::unique_ptr<IXmlReader, ReaderRelease> reader(made);
    // A document type declaration is read, as Expat does on Linux; nothing external is fetched.
    reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Parse);
    if (FAILED(reader->SetInput(&stream))) {
        reason = "XmlLite did not take the document";
        return XmlDocument::Unavailable;
    }

    XmlNodeType type = XmlNodeType_None;
    HRESULT result = S_OK;
    // Node after node: the document is well-formed when the reader gets to its end without an error.
    while ((result = reader->Read(&type)) == S_OK) {
    }
    if (result != S_FALSE) {
        UINT line = 0, column = 0;
        reader->GetLineNumber(&line);
        reader->GetLinePosition(&column);
        reason = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + describe(result);
        return XmlDocument::Damaged;
    }
    reason.clear();
    return XmlDocument::Whole;
}

}  // namespace platform
