/* Public C interface of VexowireWinsock: GigE Vision control-channel exchanges for run-time binders. */
#pragma once

#include <stdint.h>

#if defined(_WIN32)
#  if defined(VEXOWIRE_BUILDING)
#    define VEXOWIRE_API __declspec(dllexport)
#  else
#    define VEXOWIRE_API __declspec(dllimport)
#  endif
#else
#  define VEXOWIRE_API __attribute__((visibility("default")))
#endif

/* Every export and every callback uses the C calling convention (cdecl): the caller removes the
   arguments, and the exports keep their plain names, which binders also find with a leading "_". */
#if defined(_WIN32)
#  define VEXOWIRE_CALL __cdecl
#else
#  define VEXOWIRE_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result of every export but getErrorMessage: 0 success, negative the library's own failures,
   1..65535 the status a camera put in an otherwise well-formed acknowledge. */
typedef int32_t Vexowire_RETURN;

enum {
    Vexowire_OK = 0,
    Vexowire_ERROR_NO_ACKNOWLEDGE = -101,       /* no matching acknowledge within all attempts */
    Vexowire_ERROR_TIMEOUT_NOT_SET = -102,      /* the control socket refused its receive timeout */
    Vexowire_ERROR_WRONG_ANSWER = -111,         /* right request id, answer code is not command + 1 */
    Vexowire_ERROR_LENGTH_MISMATCH = -112,      /* length field + 8 differs from the datagram size */
    Vexowire_ERROR_ACKNOWLEDGE_TOO_LONG = -113, /* payload longer than the acknowledge buffer */
    Vexowire_ERROR_NO_ACKNOWLEDGE_BUFFER = -114,/* acknowledge arrived, but no buffer was given */
    Vexowire_ERROR_LIBRARY_NOT_LOADED = -201,   /* thrown by binders when this library cannot be loaded */
    Vexowire_ERROR_VERSION = -202,              /* the caller's version is not accepted */
    Vexowire_ERROR_SOCKET_LAYER = -205,         /* the socket layer could not be started */
    Vexowire_ERROR_NO_MEMORY = -217,            /* no memory for a handle or an exchange's buffers */
    Vexowire_ERROR_BUFFER_INDEX = -232,         /* no stream handle, or buffer index out of range */
    Vexowire_ERROR_MEMBERSHIP = -233,           /* the multicast membership message could not be sent */
    Vexowire_ERROR_NOT_SUPPORTED = -235         /* not supported by this library */
};

/* A version record, read byte by byte. */
typedef struct Vexowire_VERSION {
    uint8_t majorVersion;
    uint8_t minorVersion;
    uint8_t thirdNumber; /* not examined by the version check */
    uint8_t buildNumber;
} Vexowire_VERSION;

/* One opened camera: a control socket, the camera's GVCP endpoint, the next request id and the lock
   that serialises exchanges. Opaque. */
typedef struct VexowireCamera VexowireCamera;

/* Receives the library's log texts; context is the caller's value, passed back unchanged. */
typedef void (VEXOWIRE_CALL *Vexowire_MessageCallback)(const char* text, void* context);

/* Checks the caller's version record. Writes the library's record (1, 5, 0, 151) to libraryVersion
   when it is not null. Returns Vexowire_OK for major 1, minor 5 and build 151 or less, else
   Vexowire_ERROR_VERSION (also for a null callerVersion). */
VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL isVersionCompliant(Vexowire_VERSION* libraryVersion,
                                                const Vexowire_VERSION* callerVersion);

/* Opens a camera handle for the GVCP endpoint address:port (address in host byte order, only the
   low 16 bits of port are used). The first open starts the socket layer. Writes the handle to
   *camera and returns Vexowire_OK; Vexowire_ERROR_SOCKET_LAYER or Vexowire_ERROR_NO_MEMORY leave
   *camera untouched; a null camera pointer opens nothing and gives Vexowire_ERROR_NO_MEMORY. Every Vexowire_OK is paired with one closeCamera. */
VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL openCamera(VexowireCamera** camera, uint32_t address, int32_t port);

/* Closes a camera handle (null is allowed and still counts as one close); the close that ends the
   last open handle stops the socket layer. Returns Vexowire_OK. */
VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL closeCamera(VexowireCamera* camera);

/* GVCPTransportEx with 3 attempts of 200 ms. */
VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL GVCPTransport(VexowireCamera* camera, int32_t command, int32_t payloadLength,
                                           const void* payload, int32_t acknowledgeSize,
                                           void* acknowledgeBuffer);

/* One GVCP command/acknowledge exchange on an open handle; exchanges on one handle never overlap.
   command, payloadLength and acknowledgeSize use their low 16 bits. An acknowledgeSize of 0 sends
   the command once, unacknowledged, and returns Vexowire_OK. Otherwise the command is sent up to
   attempts times with the same request id, each attempt waiting timeoutMilliseconds for its
   acknowledge (0 or less: no limit); datagrams that do not carry the request id are passed over.
   Returns the acknowledge's status (0, or the camera's 1..65535) with its payload in
   acknowledgeBuffer, or Vexowire_ERROR_NO_ACKNOWLEDGE, _TIMEOUT_NOT_SET, _WRONG_ANSWER,
   _LENGTH_MISMATCH, _ACKNOWLEDGE_TOO_LONG, _NO_ACKNOWLEDGE_BUFFER, _NO_MEMORY. A null camera
   gives Vexowire_ERROR_TIMEOUT_NOT_SET; a null payload is sent as zeros. */
VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL GVCPTransportEx(VexowireCamera* camera, int32_t command, int32_t payloadLength,
                                             const void* payload, int32_t acknowledgeSize,
                                             void* acknowledgeBuffer, int32_t attempts,
                                             int32_t timeoutMilliseconds);

/* Calls callback five times with the library's notice about logging, then forgets it; the three
   leading arguments are ignored. A null callback is not called. Returns Vexowire_OK. */
VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL registerMessageCallback(void* reserved1, void* reserved2, void* reserved3,
                                                     Vexowire_MessageCallback callback, void* context);

/* The text of the last error: always the constant text "NULL"; the argument is ignored. */
VEXOWIRE_API const char* VEXOWIRE_CALL getErrorMessage(Vexowire_RETURN code);

/* Filter drivers are not supported: both return Vexowire_ERROR_NOT_SUPPORTED. */
VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL installFilterDriver(void);
VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL uninstallFilterDriver(void);

/* Stream channel and signalling. Their exports (addStream, addStreamFromIP, addMulticastStream,
   addMulticastStreamFromIP, setMulticastMembership, enableStream, getBufferData, closeStream,
   closeMulticastStream, signalCameraConnectionLost, signalCameraMessage, signalMulticastMessage)
   arrive with the stream receiver and are declared here then; run-time binders already use the
   entry-point types below. */
typedef struct VexowireStream VexowireStream;
typedef struct Vexowire_SIGNAL_RECORD Vexowire_SIGNAL_RECORD;
typedef void (VEXOWIRE_CALL *Vexowire_SignalCallback)(Vexowire_SIGNAL_RECORD* signal, void* context);

/* Entry-point types for binding the exports by name at run time. */
typedef Vexowire_RETURN (VEXOWIRE_CALL *Vexowire_PFN_isVersionCompliant)(Vexowire_VERSION*, const Vexowire_VERSION*);
typedef Vexowire_RETURN (VEXOWIRE_CALL *Vexowire_PFN_openCamera)(VexowireCamera**, uint32_t, int32_t);
typedef Vexowire_RETURN (VEXOWIRE_CALL *Vexowire_PFN_closeCamera)(VexowireCamera*);
typedef Vexowire_RETURN (VEXOWIRE_CALL *Vexowire_PFN_GVCPTransport)(VexowireCamera*, int32_t, int32_t, const void*, int32_t,
                                                      void*);
typedef Vexowire_RETURN (VEXOWIRE_CALL *Vexowire_PFN_GVCPTransportEx)(VexowireCamera*, int32_t, int32_t, const void*, int32_t,
                                                        void*, int32_t, int32_t);
typedef Vexowire_RETURN (VEXOWIRE_CALL *Vexowire_PFN_addStream)(VexowireCamera* camera, VexowireStream** stream,
                                                  uint32_t* addressWord, uint16_t* port, int32_t bufferSize,
                                                  int32_t bufferCount, int32_t packetSize, int32_t ignored,
                                                  Vexowire_SignalCallback callback, void* context);
typedef Vexowire_RETURN (VEXOWIRE_CALL *Vexowire_PFN_addStreamFromIP)(VexowireCamera* camera, VexowireStream** stream,
                                                        uint32_t* addressWord, uint16_t* port, uint32_t ignored1,
                                                        int32_t bufferSize, int32_t bufferCount,
                                                        int32_t packetSize, int32_t ignored2,
                                                        Vexowire_SignalCallback callback, void* context);
typedef Vexowire_RETURN (VEXOWIRE_CALL *Vexowire_PFN_addMulticastStream)(VexowireCamera* camera, VexowireStream** stream,
                                                           uint32_t groupAddress, int32_t ignored1,
                                                           int32_t ignored2, uint16_t* port, int32_t bufferSize,
                                                           int32_t bufferCount, int32_t packetSize,
                                                           Vexowire_SignalCallback callback, void* context);
typedef Vexowire_RETURN (VEXOWIRE_CALL *Vexowire_PFN_addMulticastStreamFromIP)(
    VexowireCamera* camera, VexowireStream** stream, uint32_t groupAddress, int32_t ignored1, int32_t ignored2,
    uint16_t* port, uint32_t ignored3, int32_t bufferSize, int32_t bufferCount, int32_t packetSize,
    Vexowire_SignalCallback callback, void* context);
typedef Vexowire_RETURN (VEXOWIRE_CALL *Vexowire_PFN_setMulticastMembership)(VexowireStream* stream, uint32_t groupAddress,
                                                               uint8_t join);
typedef Vexowire_RETURN (VEXOWIRE_CALL *Vexowire_PFN_enableStream)(VexowireStream* stream, uint8_t enable);
typedef Vexowire_RETURN (VEXOWIRE_CALL *Vexowire_PFN_signalCameraConnectionLost)(VexowireStream* stream);
typedef Vexowire_RETURN (VEXOWIRE_CALL *Vexowire_PFN_signalCameraMessage)(VexowireStream* stream, int32_t code, double value);
typedef Vexowire_RETURN (VEXOWIRE_CALL *Vexowire_PFN_signalMulticastMessage)(VexowireStream* stream, uint32_t word1,
                                                               uint32_t word2, uint32_t word3, uint32_t word4);
typedef Vexowire_RETURN (VEXOWIRE_CALL *Vexowire_PFN_getBufferData)(VexowireStream* stream, int32_t index, void** data);
typedef Vexowire_RETURN (VEXOWIRE_CALL *Vexowire_PFN_closeStream)(VexowireStream* stream);
typedef Vexowire_RETURN (VEXOWIRE_CALL *Vexowire_PFN_closeMulticastStream)(VexowireStream* stream, uint32_t groupAddress);
typedef Vexowire_RETURN (VEXOWIRE_CALL *Vexowire_PFN_registerMessageCallback)(void*, void*, void*, Vexowire_MessageCallback,
                                                                void*);
typedef const char* (VEXOWIRE_CALL *Vexowire_PFN_getErrorMessage)(Vexowire_RETURN);

#ifdef __cplusplus
}
#endif
