// Loading the transport library and binding its entry points.
#include "device/Vexowire.h"

#include "support/ConsoleText.h"

namespace {

// Standard output only says "TL missing"; standard error says which file, where we looked and why.
platform::DynamicLibrary loadOrThrow(const std::string& fileName) {
    std::string failure;
    platform::DynamicLibrary library = platform::DynamicLibrary::load(fileName, failure);
    if (!library.isLoaded()) {
        tell("transport library %s: %s\n", printable(fileName).c_str(), printable(failure).c_str());
        throw Vexowire_RETURN{Vexowire_ERROR_LIBRARY_NOT_LOADED};
    }
    return library;
}

// The export under its plain name, else under the name with a leading "_", else null.
template <class Function>
Function bind(const platform::DynamicLibrary& library, const char* name) {
    void* address = library.symbol(name);
    if (address == nullptr) address = library.symbol(std::string("_") + name);
    return reinterpret_cast<Function>(address);
}

}  // namespace

Vexowire::Vexowire(const std::string& libraryFileName)
    : module_(loadOrThrow(libraryFileName)),
      isVersionCompliant(bind<Vexowire_PFN_isVersionCompliant>(module_, "isVersionCompliant")),
      openCamera(bind<Vexowire_PFN_openCamera>(module_, "openCamera")),
      closeCamera(bind<Vexowire_PFN_closeCamera>(module_, "closeCamera")),
      GVCPTransport(bind<Vexowire_PFN_GVCPTransport>(module_, "GVCPTransport")),
      GVCPTransportEx(bind<Vexowire_PFN_GVCPTransportEx>(module_, "GVCPTransportEx")),
      addStream(bind<Vexowire_PFN_addStream>(module_, "addStream")),
      addStreamFromIP(bind<Vexowire_PFN_addStreamFromIP>(module_, "addStreamFromIP")),
      addMulticastStream(bind<Vexowire_PFN_addMulticastStream>(module_, "addMulticastStream")),
      addMulticastStreamFromIP(bind<Vexowire_PFN_addMulticastStreamFromIP>(module_, "addMulticastStreamFromIP")),
      setMulticastMembership(bind<Vexowire_PFN_setMulticastMembership>(module_, "setMulticastMembership")),
      enableStream(bind<Vexowire_PFN_enableStream>(module_, "enableStream")),
      signalCameraConnectionLost(bind<Vexowire_PFN_signalCameraConnectionLost>(module_, "signalCameraConnectionLost")),
      signalMulticastMessage(bind<Vexowire_PFN_signalMulticastMessage>(module_, "signalMulticastMessage")),
      getBufferData(bind<Vexowire_PFN_getBufferData>(module_, "getBufferData")),
      closeStream(bind<Vexowire_PFN_closeStream>(module_, "closeStream")),
      closeMulticastStream(bind<Vexowire_PFN_closeMulticastStream>(module_, "closeMulticastStream")),
      registerMessageCallback(bind<Vexowire_PFN_registerMessageCallback>(module_, "registerMessageCallback")),
      getErrorMessage(bind<Vexowire_PFN_getErrorMessage>(module_, "getErrorMessage")) {
    // A library without the four entry points a session calls is of no use to us; the session
    // sees it as a missing library rather than calling through an empty slot.
    if (isVersionCompliant == nullptr || openCamera == nullptr || closeCamera == nullptr ||
        GVCPTransportEx == nullptr) {
        module_.unload();
        tell("transport library %s: lacks one of isVersionCompliant, openCamera, closeCamera, GVCPTransportEx\n",
             printable(libraryFileName).c_str());
        throw Vexowire_RETURN{Vexowire_ERROR_LIBRARY_NOT_LOADED};
    }
}

Vexowire::~Vexowire() { module_.unload(); }
