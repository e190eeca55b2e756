// The program's binding of the transport library: the library loaded by file name and its 18 entry points.
#pragma once

#include "VexowireWinsock/VexowireWinsock.h"
#include "platform/DynamicLibrary.h"

#include <string>

// Loads the transport library and looks up its exports; the library stays loaded until the object
// is destroyed. The slots are called directly, with the library's own arguments.
class Vexowire {
public:
    // Loads the library (a Windows file name such as "VexowireWinsock.dll") and fills the slots;
    // an export that is missing under its plain name is looked up with a leading "_". Throws
    // Vexowire_RETURN Vexowire_ERROR_LIBRARY_NOT_LOADED (-201) when the library cannot be loaded
    // or lacks one of the exports the program calls (isVersionCompliant, openCamera,
    // closeCamera, GVCPTransportEx).
    explicit Vexowire(const std::string& libraryFileName);
    ~Vexowire();
    Vexowire(const Vexowire&) = delete;
    Vexowire& operator=(const Vexowire&) = delete;

private:
    platform::DynamicLibrary module_;

public:
    // Entry points in slot order; null when the library has no such export.
    const Vexowire_PFN_isVersionCompliant isVersionCompliant;
    const Vexowire_PFN_openCamera openCamera;
    const Vexowire_PFN_closeCamera closeCamera;
    const Vexowire_PFN_GVCPTransport GVCPTransport;
    const Vexowire_PFN_GVCPTransportEx GVCPTransportEx;
    const Vexowire_PFN_addStream addStream;
    const Vexowire_PFN_addStreamFromIP addStreamFromIP;
    const Vexowire_PFN_addMulticastStream addMulticastStream;
    const Vexowire_PFN_addMulticastStreamFromIP addMulticastStreamFromIP;
    const Vexowire_PFN_setMulticastMembership setMulticastMembership;
    const Vexowire_PFN_enableStream enableStream;
    const Vexowire_PFN_signalCameraConnectionLost signalCameraConnectionLost;
    const Vexowire_PFN_signalMulticastMessage signalMulticastMessage;
    const Vexowire_PFN_getBufferData getBufferData;
    const Vexowire_PFN_closeStream closeStream;
    const Vexowire_PFN_closeMulticastStream closeMulticastStream;
    const Vexowire_PFN_registerMessageCallback registerMessageCallback;
    const Vexowire_PFN_getErrorMessage getErrorMessage;
};
