/* Builds wire messages by hand, for tests and test loaders (C and C++), so that they need not
 * trust the codec they exercise. Development only; the layout comes from WireFormat.h.
 *
 *     QuorvelWireMessage m = QuorvelWireRequest(8, 1);     // runtime 8, LoadLibrary
 *     QuorvelWireAddString(&m, "libm.so.6");
 *     send(m.bytes, m.length);
 *     QuorvelWireFree(&m);
 */
#ifndef QUORVEL_WIRE_BUILDER_H
#define QUORVEL_WIRE_BUILDER_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/definitions/WireFormat.h"

typedef struct {
    unsigned char* bytes;
    size_t length;
    size_t capacity;
} QuorvelWireMessage;

/* Appends bytes; aborts when memory runs out (a test cannot go on without its message). */
static inline void QuorvelWireAddBytes(QuorvelWireMessage* m, const void* bytes, size_t count) {
    if (m->length + count > m->capacity) {
        size_t capacity = m->capacity ? m->capacity : 64;
        while (capacity < m->length + count) {
            capacity *= 2;
        }
        unsigned char* grown = (unsigned char*)realloc(m->bytes, capacity);
        if (grown == NULL) {
            abort();
        }
        m->bytes = grown;
        m->capacity = capacity;
    }
    if (count != 0) {
        memcpy(m->bytes + m->length, bytes, count);
    }
    m->length += count;
}

static inline void QuorvelWireAddByte(QuorvelWireMessage* m, unsigned char byte) {
    QuorvelWireAddBytes(m, &byte, 1);
}

/* The size low bytes of value, least significant first. */
static inline void QuorvelWireAddLittleEndian(QuorvelWireMessage* m, uint64_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        QuorvelWireAddByte(m, (unsigned char)(value >> (8 * i)));
    }
}

/* A message holding only its header: address 0.0.0.0, port 0. */
static inline QuorvelWireMessage QuorvelWireHeader(unsigned char runtime, unsigned char runtimeVersion,
                                                   unsigned char connectionType, unsigned char writerMark,
                                                   unsigned char commandType) {
    QuorvelWireMessage m = {NULL, 0, 0};
    unsigned char header[QUORVEL_WIRE_HEADER_LENGTH] = {0};
    header[QUORVEL_WIRE_OFFSET_RUNTIME] = runtime;
    header[QUORVEL_WIRE_OFFSET_RUNTIME_VERSION] = runtimeVersion;
    header[QUORVEL_WIRE_OFFSET_CONNECTION_TYPE] = connectionType;
    header[QUORVEL_WIRE_OFFSET_WRITER_MARK] = writerMark;
    header[QUORVEL_WIRE_OFFSET_COMMAND_TYPE] = commandType;
    QuorvelWireAddBytes(&m, header, sizeof header);
    return m;
}

/* A request as the C++ bridge's client writes it: version 0, connection type 0, writer mark 8. */
static inline QuorvelWireMessage QuorvelWireRequest(unsigned char runtime, unsigned char commandType) {
    return QuorvelWireHeader(runtime, 0, QUORVEL_WIRE_CONNECTION_IN_MEMORY, QUORVEL_WIRE_RUNTIME_CPP, commandType);
}

/* A fixed-size element: tag, size byte, value bytes. */
static inline void QuorvelWireAddFixed(QuorvelWireMessage* m, unsigned char tag, uint64_t value) {
    const size_t size = QuorvelWireValueSize(tag);
    QuorvelWireAddByte(m, tag);
    QuorvelWireAddByte(m, (unsigned char)size);
    QuorvelWireAddLittleEndian(m, value, size);
}

static inline void QuorvelWireAddInt32(QuorvelWireMessage* m, int32_t value) {
    QuorvelWireAddFixed(m, QUORVEL_WIRE_TAG_INT32, (uint32_t)value);
}

static inline void QuorvelWireAddBool(QuorvelWireMessage* m, int value) {
    QuorvelWireAddFixed(m, QUORVEL_WIRE_TAG_BOOL, value ? 1 : 0);
}

/* A string element of length bytes in the given mode. */
static inline void QuorvelWireAddStringBytes(QuorvelWireMessage* m, unsigned char mode, const void* bytes,
                                             size_t length) {
    QuorvelWireAddByte(m, QUORVEL_WIRE_TAG_STRING);
    QuorvelWireAddByte(m, mode);
    QuorvelWireAddLittleEndian(m, (uint32_t)length, 4);
    QuorvelWireAddBytes(m, bytes, length);
}

/* A zero-terminated text as an ASCII (mode 0) string element. */
static inline void QuorvelWireAddString(QuorvelWireMessage* m, const char* text) {
    QuorvelWireAddStringBytes(m, QUORVEL_WIRE_STRING_ASCII, text, strlen(text));
}

/* A nested command's header; its count values are added next. */
static inline void QuorvelWireAddCommand(QuorvelWireMessage* m, int32_t count, unsigned char runtime,
                                         unsigned char commandType) {
    QuorvelWireAddByte(m, QUORVEL_WIRE_TAG_COMMAND);
    QuorvelWireAddLittleEndian(m, (uint32_t)count, 4);
    QuorvelWireAddByte(m, runtime);
    QuorvelWireAddByte(m, commandType);
}

static inline void QuorvelWireFree(QuorvelWireMessage* m) {
    free(m->bytes);
    m->bytes = NULL;
    m->length = m->capacity = 0;
}

#endif
