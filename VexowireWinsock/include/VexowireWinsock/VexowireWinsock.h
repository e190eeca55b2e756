/* Public C interface of VexowireWinsock: GigE Vision control-channel exchanges, stream reception and signals. */
#pragma once

#include <stddef.h>
#include <stdint.h>

/* The library's version: file version, soname (libVexowireWinsock.so.MAJOR), pkg-config and CMake
   package versions and the DLL's version resource are all taken from these four lines, and
   isVersionCompliant reports them. Each number is one byte of the version record. */
#define VEXOWIRE_VERSION_MAJOR 1
#define VEXOWIRE_VERSION_MINOR 5
#define VEXOWIRE_VERSION_PATCH 0
#define VEXOWIRE_VERSION_BUILD 151

/* One number that orders versions, usable in #if:
   #if VEXOWIRE_VERSION_NUMBER >= VEXOWIRE_MAKE_VERSION(1, 5, 0, 0) */
#define VEXOWIRE_MAKE_VERSION(major, minor, patch, build) \
    ((major) * 0x1000000UL + (minor) * 0x10000UL + (patch) * 0x100UL + (build))
#define VEXOWIRE_VERSION_NUMBER \
    VEXOWIRE_MAKE_VERSION(VEXOWIRE_VERSION_MAJOR, VEXOWIRE_VERSION_MINOR, VEXOWIRE_VERSION_PATCH, VEXOWIRE_VERSION_BUILD)
/* "1.5.0.151" */
#define VEXOWIRE_VERSION_TEXT_(number) #number
#define VEXOWIRE_VERSION_TEXT(number) VEXOWIRE_VERSION_TEXT_(number)
#define VEXOWIRE_VERSION_STRING                                                                          \
    VEXOWIRE_VERSION_TEXT(VEXOWIRE_VERSION_MAJOR) "." VEXOWIRE_VERSION_TEXT(VEXOWIRE_VERSION_MINOR) "." \
    VEXOWIRE_VERSION_TEXT(VEXOWIRE_VERSION_PATCH) "." VEXOWIRE_VERSION_TEXT(VEXOWIRE_VERSION_BUILD)
#if VEXOWIRE_VERSION_MAJOR > 255 || VEXOWIRE_VERSION_MINOR > 255 || VEXOWIRE_VERSION_PATCH > 255 || \
    VEXOWIRE_VERSION_BUILD > 255
#  error "each number of the version record is one byte"
#endif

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
    Vexowire_ERROR_NO_MEMORY = -217,            /* no memory for a handle, an exchange's or a stream's buffers */
    Vexowire_ERROR_STREAM_ARGUMENT = -230,      /* no place for the stream handle, or sizes no stream can have */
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

/* Checks the caller's version record. Writes the library's record (the VEXOWIRE_VERSION_* numbers:
   1, 5, 0, 151) to libraryVersion when it is not null. Returns Vexowire_OK for the library's major
   and minor (1, 5) and a build up to its own (151), else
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

/* ---- Stream channel and signalling ----------------------------------------------------------------

   A stream handle receives a camera's GVSP stream on a UDP port of its own, reassembles each block into one
   of a ring of buffers, asks the camera again for missing packets and hands every completed frame, oldest
   first, to the caller's signal callback. The callback runs on the stream's delivery thread (or, for the
   signalling exports, on the caller's thread) with the stream's lock held, so the callbacks of one stream
   never overlap. */
typedef struct VexowireStream VexowireStream;

/* Signal codes carried by Vexowire_SIGNAL_RECORD.signalCode. */
enum {
    Vexowire_SIGNAL_FRAME_COMPLETED = 1,        /* data: Vexowire_FRAME_RECORD, dataLength its size */
    Vexowire_SIGNAL_FRAME_ABANDONED = 2,        /* an incomplete frame's buffer was taken for a new frame */
    Vexowire_SIGNAL_START_OF_TRANSFER = 3,      /* the first datagram of a new block arrived */
    Vexowire_SIGNAL_TEST_PACKET = 6,            /* a datagram with block id 0 arrived */
    Vexowire_SIGNAL_CAMERA_CONNECTION_LOST = 8, /* put in by signalCameraConnectionLost */
    Vexowire_SIGNAL_MULTICAST_MESSAGE = 9       /* put in by signalMulticastMessage; data: four 32-bit words */
};

/* Both records are packed: no padding anywhere. On a 32-bit target the offsets are those in the first
   column; on a 64-bit target the data pointers are 8 bytes wide and every field after a pointer moves by 4
   (second column).

   Vexowire_SIGNAL_RECORD (20 | 24 bytes)        Vexowire_FRAME_RECORD (688 | 692 bytes)
     0 |  0  signalCode                              0 |   0  data (the buffer's bytes)
     4 |  4  data                                    4 |   8  bufferSize
     8 | 12  dataLength                              8 |  12  blockId
    12 | 16  value                                  16 |  20  framesDelivered (this one included)
                                                    20 |  24  framesLost
                                                    24 |  28  packetsReceived
                                                    28 |  32  packetsRequested (minus 1 when not 0)
                                                    52 |  56  zero (always 0)
                                                    56 |  60  frameRate (frames per second)
                                                    60 |  64  dataRate (megabytes per second)
                                                   644 | 648  statusWord (always 1)
                                                   648 | 652  timestamp (from the frame's leader)
   The reserved bytes have no defined content. */
#if defined(_MSC_VER)
#  pragma pack(push, 1)
#  define VEXOWIRE_PACKED
#else
#  define VEXOWIRE_PACKED __attribute__((packed))
#endif

typedef struct VEXOWIRE_PACKED Vexowire_SIGNAL_RECORD {
    int32_t signalCode;
    void* data;         /* frame record (code 1), message words (code 9), else null */
    int32_t dataLength; /* sizeof(Vexowire_FRAME_RECORD) for code 1, 16 for code 9, else 0 */
    double value;       /* only set by signalCameraMessage */
} Vexowire_SIGNAL_RECORD;

/* Valid only while the callback runs; data stays the buffer's until that buffer is reused. */
typedef struct VEXOWIRE_PACKED Vexowire_FRAME_RECORD {
    void* data;
    uint32_t bufferSize;
    uint32_t blockId;
    uint8_t reserved1[4];
    uint32_t framesDelivered;
    uint32_t framesLost;
    uint32_t packetsReceived;
    uint32_t packetsRequested;
    uint8_t reserved2[20];
    uint32_t zero;
    float frameRate;
    float dataRate;
    uint8_t reserved3[580];
    uint32_t statusWord;
    uint64_t timestamp;
    uint8_t reserved4[32];
} Vexowire_FRAME_RECORD;

#if defined(_MSC_VER)
#  pragma pack(pop)
#endif

#ifdef __cplusplus
#  define VEXOWIRE_LAYOUT(condition) static_assert(condition, #condition)
#else
#  define VEXOWIRE_LAYOUT(condition) _Static_assert(condition, #condition)
#endif
#if UINTPTR_MAX == 0xFFFFFFFFu
VEXOWIRE_LAYOUT(sizeof(Vexowire_SIGNAL_RECORD) == 20);
VEXOWIRE_LAYOUT(offsetof(Vexowire_SIGNAL_RECORD, signalCode) == 0);
VEXOWIRE_LAYOUT(offsetof(Vexowire_SIGNAL_RECORD, data) == 4);
VEXOWIRE_LAYOUT(offsetof(Vexowire_SIGNAL_RECORD, dataLength) == 8);
VEXOWIRE_LAYOUT(offsetof(Vexowire_SIGNAL_RECORD, value) == 12);
VEXOWIRE_LAYOUT(sizeof(Vexowire_FRAME_RECORD) == 688);
VEXOWIRE_LAYOUT(offsetof(Vexowire_FRAME_RECORD, data) == 0);
VEXOWIRE_LAYOUT(offsetof(Vexowire_FRAME_RECORD, bufferSize) == 4);
VEXOWIRE_LAYOUT(offsetof(Vexowire_FRAME_RECORD, blockId) == 8);
VEXOWIRE_LAYOUT(offsetof(Vexowire_FRAME_RECORD, framesDelivered) == 16);
VEXOWIRE_LAYOUT(offsetof(Vexowire_FRAME_RECORD, framesLost) == 20);
VEXOWIRE_LAYOUT(offsetof(Vexowire_FRAME_RECORD, packetsReceived) == 24);
VEXOWIRE_LAYOUT(offsetof(Vexowire_FRAME_RECORD, packetsRequested) == 28);
VEXOWIRE_LAYOUT(offsetof(Vexowire_FRAME_RECORD, zero) == 52);
VEXOWIRE_LAYOUT(offsetof(Vexowire_FRAME_RECORD, frameRate) == 56);
VEXOWIRE_LAYOUT(offsetof(Vexowire_FRAME_RECORD, dataRate) == 60);
VEXOWIRE_LAYOUT(offsetof(Vexowire_FRAME_RECORD, statusWord) == 644);
VEXOWIRE_LAYOUT(offsetof(Vexowire_FRAME_RECORD, timestamp) == 648);
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
VEXOWIRE_LAYOUT(sizeof(Vexowire_SIGNAL_RECORD) == 24);
VEXOWIRE_LAYOUT(offsetof(Vexowire_SIGNAL_RECORD, signalCode) == 0);
VEXOWIRE_LAYOUT(offsetof(Vexowire_SIGNAL_RECORD, data) == 4);
VEXOWIRE_LAYOUT(offsetof(Vexowire_SIGNAL_RECORD, dataLength) == 12);
VEXOWIRE_LAYOUT(offsetof(Vexowire_SIGNAL_RECORD, value) == 16);
VEXOWIRE_LAYOUT(sizeof(Vexowire_FRAME_RECORD) == 692);
VEXOWIRE_LAYOUT(offsetof(Vexowire_FRAME_RECORD, data) == 0);
VEXOWIRE_LAYOUT(offsetof(Vexowire_FRAME_RECORD, bufferSize) == 8);
VEXOWIRE_LAYOUT(offsetof(Vexowire_FRAME_RECORD, blockId) == 12);
VEXOWIRE_LAYOUT(offsetof(Vexowire_FRAME_RECORD, framesDelivered) == 20);
VEXOWIRE_LAYOUT(offsetof(Vexowire_FRAME_RECORD, framesLost) == 24);
VEXOWIRE_LAYOUT(offsetof(Vexowire_FRAME_RECORD, packetsReceived) == 28);
VEXOWIRE_LAYOUT(offsetof(Vexowire_FRAME_RECORD, packetsRequested) == 32);
VEXOWIRE_LAYOUT(offsetof(Vexowire_FRAME_RECORD, zero) == 56);
VEXOWIRE_LAYOUT(offsetof(Vexowire_FRAME_RECORD, frameRate) == 60);
VEXOWIRE_LAYOUT(offsetof(Vexowire_FRAME_RECORD, dataRate) == 64);
VEXOWIRE_LAYOUT(offsetof(Vexowire_FRAME_RECORD, statusWord) == 648);
VEXOWIRE_LAYOUT(offsetof(Vexowire_FRAME_RECORD, timestamp) == 652);
#else
#  error "VexowireWinsock records are laid out for 32- and 64-bit pointers only"
#endif
#undef VEXOWIRE_LAYOUT

/* Receives every signal of a stream; the record is valid only during the call. */
typedef void (VEXOWIRE_CALL *Vexowire_SignalCallback)(Vexowire_SIGNAL_RECORD* signal, void* context);

/* Creates a unicast stream and starts receiving at once. *addressWord (when not null) is set to 0; the
   value of *port on entry is not used, on return it holds the local port the system chose (left as it is
   when the socket could not be made or bound). With a camera the stream sends one 8-byte datagram of zeros
   to the camera's address at that port number, and sends its resend requests to the camera's GVCP
   endpoint; the camera handle must outlive the stream. bufferCount below 3 gives 3 buffers. callback may
   be null. Returns Vexowire_OK with *stream set; Vexowire_ERROR_STREAM_ARGUMENT (null stream pointer,
   bufferSize below 1, packetSize outside 37..65535) or Vexowire_ERROR_NO_MEMORY leave *stream untouched. A
   socket that cannot be made or bound is not reported: the stream then receives nothing. */
VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL addStream(VexowireCamera* camera, VexowireStream** stream, uint32_t* addressWord,
                                       uint16_t* port, int32_t bufferSize, int32_t bufferCount, int32_t packetSize,
                                       int32_t ignored, Vexowire_SignalCallback callback, void* context);

/* addStream with one more, ignored, argument in fifth place. */
VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL addStreamFromIP(VexowireCamera* camera, VexowireStream** stream,
                                             uint32_t* addressWord, uint16_t* port, uint32_t ignored1,
                                             int32_t bufferSize, int32_t bufferCount, int32_t packetSize,
                                             int32_t ignored2, Vexowire_SignalCallback callback, void* context);

/* Creates a stream that receives the multicast group groupAddress (host byte order; 0 makes a unicast
   stream). A non-zero *port is used as it is; 0 lets the library search a free port from (group mod 933) +
   1567 in steps of 13 and write it back. Receivers of one group on one host share the port (a port held by
   a socket that does not share counts as taken). Joins the group and
   sends an IGMP membership report for it. Results as addStream. */
VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL addMulticastStream(VexowireCamera* camera, VexowireStream** stream,
                                                uint32_t groupAddress, int32_t ignored1, int32_t ignored2,
                                                uint16_t* port, int32_t bufferSize, int32_t bufferCount,
                                                int32_t packetSize, Vexowire_SignalCallback callback,
                                                void* context);

/* addMulticastStream with one more, ignored, argument in seventh place. */
VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL addMulticastStreamFromIP(VexowireCamera* camera, VexowireStream** stream,
                                                      uint32_t groupAddress, int32_t ignored1, int32_t ignored2,
                                                      uint16_t* port, uint32_t ignored3, int32_t bufferSize,
                                                      int32_t bufferCount, int32_t packetSize,
                                                      Vexowire_SignalCallback callback, void* context);

/* Sends one IGMP membership report (join not 0) or leave message for the group; after a leave the
   membership socket is closed. Null stream: Vexowire_OK, nothing sent. Vexowire_ERROR_MEMBERSHIP when the
   raw socket cannot be made or the message cannot be sent. */
VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL setMulticastMembership(VexowireStream* stream, uint32_t groupAddress, uint8_t join);

/* enable 0 restarts the loss counting; reception goes on either way. Returns Vexowire_OK. */
VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL enableStream(VexowireStream* stream, uint8_t enable);

/* Sets *data (when not null) to null, then to the bytes of buffer index. Vexowire_ERROR_BUFFER_INDEX for a
   null stream or an index outside 0..buffer count - 1. */
VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL getBufferData(VexowireStream* stream, int32_t index, void** data);

/* Stops the stream, waits for a callback in progress and frees everything. Null is allowed. Must not be
   called from the stream's own callback. Returns Vexowire_OK. */
VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL closeStream(VexowireStream* stream);

/* Sends the IGMP leave message for the group (its result is not examined), then as closeStream. */
VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL closeMulticastStream(VexowireStream* stream, uint32_t groupAddress);

/* Signalling: each calls the stream's callback once on the calling thread, under the stream's lock, unless
   the stream is null, has no callback or is being closed. All return Vexowire_OK. */
VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL signalCameraConnectionLost(VexowireStream* stream);              /* code 8 */
VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL signalCameraMessage(VexowireStream* stream, int32_t code, double value);
VEXOWIRE_API Vexowire_RETURN VEXOWIRE_CALL signalMulticastMessage(VexowireStream* stream, uint32_t word1, uint32_t word2,
                                                    uint32_t word3, uint32_t word4); /* code 9 */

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
