// Stand-in transport libraries for binding tests; which one is built is chosen by FIXTURE_KIND.
#include "VexowireWinsock/VexowireWinsock.h"

#if defined(_WIN32)
// C linkage and dllexport let the binding look each entry point up by its exact name.
#define FIXTURE_EXPORT extern "C" __declspec(dllexport)
#else
// Default visibility keeps the entry points in the shared library's dynamic symbol table, where
// lookups by name find them.
#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// 1: all 18 entry points, only under names with a leading "_"; each answers with its slot number.
#if FIXTURE_KIND == 1
FIXTURE_EXPORT Vexowire_RETURN _isVersionCompliant(Vexowire_VERSION*, const Vexowire_VERSION*) { return 1; }
// Each return value equals the slot's position, so a test calling every slot through the binding
// sees at once which export a slot was bound to.
FIXTURE_EXPORT Vexowire_RETURN _openCamera(VexowireCamera**, uint32_t, int32_t) { return 2; }
FIXTURE_EXPORT Vexowire_RETURN _closeCamera(VexowireCamera*) { return 3; }
// The plain transport answers 4 and its extended form 5, so a binding that swapped them would show
// it.
FIXTURE_EXPORT Vexowire_RETURN _GVCPTransport(VexowireCamera*, int32_t, int32_t, const void*, int32_t, void*) {
    return 4;
}
FIXTURE_EXPORT Vexowire_RETURN _GVCPTransportEx(VexowireCamera*, int32_t, int32_t, const void*, int32_t, void*,
                                                int32_t, int32_t) {
    return 5;
}
FIXTURE_EXPORT Vexowire_RETURN _addStream(VexowireCamera*, VexowireStream**, uint32_t*, uint16_t*, int32_t, int32_t,
                                          int32_t, int32_t, Vexowire_SignalCallback, void*) {
    return 6;
}
FIXTURE_EXPORT Vexowire_RETURN _addStreamFromIP(VexowireCamera*, VexowireStream**, uint32_t*, uint16_t*, uint32_t,
                                                int32_t, int32_t, int32_t, int32_t, Vexowire_SignalCallback, void*) {
    return 7;
}
FIXTURE_EXPORT Vexowire_RETURN _addMulticastStream(VexowireCamera*, VexowireStream**, uint32_t, int32_t, int32_t,
                                                   uint16_t*, int32_t, int32_t, int32_t, Vexowire_SignalCallback,
                                                   void*) {
    return 8;
}
FIXTURE_EXPORT Vexowire_RETURN _addMulticastStreamFromIP(VexowireCamera*, VexowireStream**, uint32_t, int32_t,
                                                         int32_t, uint16_t*, uint32_t, int32_t, int32_t, int32_t,
                                                         Vexowire_SignalCallback, void*) {
    return 9;
}
// Slots 10 to 16 take a stream handle instead of a camera handle; their distinct returns still
// tell them apart.
FIXTURE_EXPORT Vexowire_RETURN _setMulticastMembership(VexowireStream*, uint32_t, uint8_t) { return 10; }
FIXTURE_EXPORT Vexowire_RETURN _enableStream(VexowireStream*, uint8_t) { return 11; }
FIXTURE_EXPORT Vexowire_RETURN _signalCameraConnectionLost(VexowireStream*) { return 12; }
FIXTURE_EXPORT Vexowire_RETURN _signalMulticastMessage(VexowireStream*, uint32_t, uint32_t, uint32_t, uint32_t) {
    return 13;
}
FIXTURE_EXPORT Vexowire_RETURN _getBufferData(VexowireStream*, int32_t, void**) { return 14; }
FIXTURE_EXPORT Vexowire_RETURN _closeStream(VexowireStream*) { return 15; }
FIXTURE_EXPORT Vexowire_RETURN _closeMulticastStream(VexowireStream*, uint32_t) { return 16; }
// The callback registration answers 17, the last slot that returns a status code.
FIXTURE_EXPORT Vexowire_RETURN _registerMessageCallback(void*, void*, void*, Vexowire_MessageCallback, void*) {
    return 17;
}
// The last slot returns text, not a status code, so it identifies itself by a string.
FIXTURE_EXPORT const char* _getErrorMessage(Vexowire_RETURN) { return "slot 18"; }
#endif

// 2: only the four entry points a session calls, under plain names; a "_" twin must lose.
// 3: the same without GVCPTransportEx.
#if FIXTURE_KIND == 2 || FIXTURE_KIND == 3
FIXTURE_EXPORT Vexowire_RETURN isVersionCompliant(Vexowire_VERSION*, const Vexowire_VERSION*) { return 1; }
FIXTURE_EXPORT Vexowire_RETURN openCamera(VexowireCamera**, uint32_t, int32_t) { return 2; }
// The underscore twin answers -2, so a binding that preferred it over the plain openCamera would
// return -2 where the test expects 2.
FIXTURE_EXPORT Vexowire_RETURN _openCamera(VexowireCamera**, uint32_t, int32_t) { return -2; }
// Kinds 2 and 3 share the version check, open and close; they differ only in which transport they
// export.
FIXTURE_EXPORT Vexowire_RETURN closeCamera(VexowireCamera*) { return 3; }
#endif
#if FIXTURE_KIND == 2
// Only kind 2 exports the extended transport; the binding tests require it to load.
FIXTURE_EXPORT Vexowire_RETURN GVCPTransportEx(VexowireCamera*, int32_t, int32_t, const void*, int32_t, void*,
                                               int32_t, int32_t) {
    return 5;
}
#endif
#if FIXTURE_KIND == 3
// Kind 3 offers the plain transport in its place, so its refusal shows the binding needs
// GVCPTransportEx itself, not just any transport.
FIXTURE_EXPORT Vexowire_RETURN GVCPTransport(VexowireCamera*, int32_t, int32_t, const void*, int32_t, void*) {
    return 4;
}
#endif

// 4: tells which copy of it was loaded.
#if FIXTURE_KIND == 4
FIXTURE_EXPORT int32_t whereLoaded() { return FIXTURE_PLACE; }
#endif
