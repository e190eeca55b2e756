/* grab_frames: opens a camera with VexowireWinsock, streams from it with the library's stream exports, grabs N
   frames and writes the last one as a PGM image.

     grab_frames CAMERA_IP HOST_IP FRAMES OUTPUT.pgm

   HOST_IP is this computer's address on the camera's network: the camera sends its stream there. The camera's
   image and acquisition registers are those its descriptor names; the addresses below are camsim's. */
#include "VexowireWinsock/VexowireWinsock.h"

#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <threads.h>
#include <time.h>

enum {
    GVCP_PORT = 3956,
    READREG = 0x0080,
    WRITEREG = 0x0082,
    REG_CCP = 0x0A00,          /* control channel privilege: 2 = control */
    REG_SC_PORT = 0x0D00,      /* stream channel 0: host port */
    REG_SC_PACKET = 0x0D04,    /* stream channel 0: packet size */
    REG_SC_ADDRESS = 0x0D18,   /* stream channel 0: host address */
    REG_WIDTH = 0xC000,
    REG_HEIGHT = 0xC004,
    REG_PAYLOAD_SIZE = 0xC00C,
    REG_ACQUISITION_START = 0xC010,
    REG_ACQUISITION_STOP = 0xC014,
    PACKET_SIZE = 1500,
    BUFFERS = 4,
    PATIENCE_SECONDS = 20
};

/* What the callback shares with main: it runs on the stream's delivery thread. */
typedef struct Grab {
    atomic_int frames;
    atomic_int abandoned;
    int wanted;
    uint8_t* last;    /* the newest frame, copied while the callback has it */
    uint32_t size;
} Grab;

static void VEXOWIRE_CALL onSignal(Vexowire_SIGNAL_RECORD* signal, void* context) {
    Grab* grab = (Grab*)context;
    if (signal->signalCode == Vexowire_SIGNAL_FRAME_ABANDONED) atomic_fetch_add(&grab->abandoned, 1);
    if (signal->signalCode != Vexowire_SIGNAL_FRAME_COMPLETED) return;
    const Vexowire_FRAME_RECORD* frame = (const Vexowire_FRAME_RECORD*)signal->data;
    if (atomic_load(&grab->frames) >= grab->wanted) return;
    memcpy(grab->last, frame->data, frame->bufferSize < grab->size ? frame->bufferSize : grab->size);
    atomic_fetch_add(&grab->frames, 1);
}

static void put32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24), p[1] = (uint8_t)(v >> 16), p[2] = (uint8_t)(v >> 8), p[3] = (uint8_t)v;
}

static Vexowire_RETURN writeRegister(VexowireCamera* camera, uint32_t address, uint32_t value) {
    uint8_t payload[8], ack[4];
    put32(payload, address);
    put32(payload + 4, value);
    return GVCPTransport(camera, WRITEREG, 8, payload, 4, ack);
}

static Vexowire_RETURN readRegister(VexowireCamera* camera, uint32_t address, uint32_t* value) {
    uint8_t payload[4], ack[4];
    put32(payload, address);
    const Vexowire_RETURN r = GVCPTransport(camera, READREG, 4, payload, 4, ack);
    *value = ((uint32_t)ack[0] << 24) | ((uint32_t)ack[1] << 16) | ((uint32_t)ack[2] << 8) | ack[3];
    return r;
}

static int parseAddress(const char* text, uint32_t* address) {
    unsigned a, b, c, d;
    char extra;
    if (sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &extra) != 4 || a > 255 || b > 255 || c > 255 || d > 255)
        return 0;
    *address = (a << 24) | (b << 16) | (c << 8) | d;
    return 1;
}

static int writePgm(const char* path, const uint8_t* pixels, uint32_t width, uint32_t height) {
    FILE* f = fopen(path, "wb");
    if (f == NULL) return 0;
    int ok = fprintf(f, "P5\n%u %u\n255\n", (unsigned)width, (unsigned)height) > 0 &&
             fwrite(pixels, 1, (size_t)width * height, f) == (size_t)width * height;
    return fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
    uint32_t cameraAddress, hostAddress;
    const int wanted = argc == 5 ? atoi(argv[3]) : 0;
    if (argc != 5 || !parseAddress(argv[1], &cameraAddress) || !parseAddress(argv[2], &hostAddress) || wanted < 1) {
        fprintf(stderr, "usage: grab_frames CAMERA_IP HOST_IP FRAMES OUTPUT.pgm\n");
        return 2;
    }
    /* The version of the header this program was built with; the library accepts callers of its own
       major and minor version up to its own build. */
    const Vexowire_VERSION ours = {VEXOWIRE_VERSION_MAJOR, VEXOWIRE_VERSION_MINOR, VEXOWIRE_VERSION_PATCH,
                                   VEXOWIRE_VERSION_BUILD};
    Vexowire_VERSION library;
    if (isVersionCompliant(&library, &ours) != Vexowire_OK) {
        fprintf(stderr, "library version %u.%u.%u.%u does not fit\n", library.majorVersion, library.minorVersion,
                library.thirdNumber, library.buildNumber);
        return 1;
    }
    VexowireCamera* camera = NULL;
    if (openCamera(&camera, cameraAddress, GVCP_PORT) != Vexowire_OK) {
        fprintf(stderr, "cannot open the camera\n");
        return 1;
    }
    int status = 1;
    uint32_t width = 0, height = 0, payloadSize = 0;
    VexowireStream* stream = NULL;
    Grab grab = {0};
    Vexowire_RETURN r = writeRegister(camera, REG_CCP, 2);
    if (r == Vexowire_OK) r = readRegister(camera, REG_WIDTH, &width);
    if (r == Vexowire_OK) r = readRegister(camera, REG_HEIGHT, &height);
    if (r == Vexowire_OK) r = readRegister(camera, REG_PAYLOAD_SIZE, &payloadSize);
    if (r != Vexowire_OK || width == 0 || height == 0 || payloadSize < width * height) {
        fprintf(stderr, "the camera did not tell its image size (result %d)\n", (int)r);
        goto close_camera;
    }
    grab.wanted = wanted;
    grab.size = width * height;
    grab.last = calloc(1, grab.size);
    if (grab.last == NULL) goto close_camera;

    uint32_t addressWord = 0;
    uint16_t port = 0;
    r = addStream(camera, &stream, &addressWord, &port, (int32_t)payloadSize, BUFFERS, PACKET_SIZE, 0, onSignal, &grab);
    if (r != Vexowire_OK || port == 0) {
        fprintf(stderr, "cannot set up the stream (result %d)\n", (int)r);
        goto close_stream;
    }
    r = writeRegister(camera, REG_SC_ADDRESS, hostAddress);
    if (r == Vexowire_OK) r = writeRegister(camera, REG_SC_PACKET, PACKET_SIZE);
    if (r == Vexowire_OK) r = writeRegister(camera, REG_SC_PORT, port);
    if (r == Vexowire_OK) r = writeRegister(camera, REG_ACQUISITION_START, 1);
    if (r != Vexowire_OK) {
        fprintf(stderr, "cannot start the acquisition (result %d)\n", (int)r);
        goto close_stream;
    }
    const time_t giveUp = time(NULL) + PATIENCE_SECONDS;
    while (atomic_load(&grab.frames) < wanted && time(NULL) < giveUp) {
        const struct timespec pause = {0, 10 * 1000 * 1000};
        thrd_sleep(&pause, NULL);
    }
    (void)writeRegister(camera, REG_ACQUISITION_STOP, 1);
    /* Closing waits for a callback in progress, so the image below is no longer written to. */
    closeStream(stream);
    stream = NULL;
    if (atomic_load(&grab.frames) < wanted) {
        fprintf(stderr, "only %d of %d frames arrived\n", atomic_load(&grab.frames), wanted);
        goto close_stream;
    }
    if (!writePgm(argv[4], grab.last, width, height)) {
        fprintf(stderr, "cannot write %s\n", argv[4]);
        goto close_stream;
    }
    printf("%d frames of %ux%u, %d abandoned; the last is in %s\n", wanted, (unsigned)width, (unsigned)height,
           atomic_load(&grab.abandoned), argv[4]);
    status = 0;

close_stream:
    if (stream != NULL) closeStream(stream);
    free(grab.last);
close_camera:
    (void)writeRegister(camera, REG_CCP, 0);
    closeCamera(camera);
    return status;
}
