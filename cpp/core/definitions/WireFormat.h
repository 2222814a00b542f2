/* The layout of a wire message, for C and C++: header offsets, element tags and sizes, the
 * nesting limit and the names of the codes this system knows. Every reader and writer of
 * messages in this repository takes its constants from here. */
#ifndef QUORVEL_WIRE_FORMAT_H
#define QUORVEL_WIRE_FORMAT_H

#include <stddef.h>

/* Message header: one byte per field except the address (4) and the port (2, little-endian). */
enum {
    QUORVEL_WIRE_HEADER_LENGTH = 11,
    QUORVEL_WIRE_OFFSET_RUNTIME = 0,
    QUORVEL_WIRE_OFFSET_RUNTIME_VERSION = 1,
    QUORVEL_WIRE_OFFSET_CONNECTION_TYPE = 2,
    QUORVEL_WIRE_OFFSET_ADDRESS = 3,
    QUORVEL_WIRE_OFFSET_PORT = 7,
    QUORVEL_WIRE_OFFSET_WRITER_MARK = 9,
    QUORVEL_WIRE_OFFSET_COMMAND_TYPE = 10
};

/* The tag byte that starts every element. */
enum {
    QUORVEL_WIRE_TAG_COMMAND = 0,
    QUORVEL_WIRE_TAG_STRING = 1,
    QUORVEL_WIRE_TAG_INT32 = 2,
    QUORVEL_WIRE_TAG_BOOL = 3,
    QUORVEL_WIRE_TAG_FLOAT = 4,
    QUORVEL_WIRE_TAG_BYTE = 5,
    QUORVEL_WIRE_TAG_CHAR = 6,
    QUORVEL_WIRE_TAG_INT64 = 7,
    QUORVEL_WIRE_TAG_DOUBLE = 8,
    QUORVEL_WIRE_TAG_UINT64 = 9,
    QUORVEL_WIRE_TAG_UINT32 = 10,
    QUORVEL_WIRE_LAST_TAG = QUORVEL_WIRE_TAG_UINT32
};

/* Element layouts. A fixed-size element is tag, size byte, value bytes (little-endian); a
 * string is tag, mode byte, 32-bit byte length, bytes; a nested command is tag, 32-bit value
 * count, runtime, command type, and its values follow it. Counts and lengths are signed. */
enum {
    QUORVEL_WIRE_FIXED_HEADER_LENGTH = 2,
    QUORVEL_WIRE_STRING_HEADER_LENGTH = 6,
    QUORVEL_WIRE_COMMAND_HEADER_LENGTH = 7,
    /* Deepest level of a nested command (the root command is level 0). */
    QUORVEL_WIRE_MAX_NESTING_DEPTH = 1000
};

/* String modes. */
enum {
    QUORVEL_WIRE_STRING_ASCII = 0,
    QUORVEL_WIRE_STRING_UTF8 = 1,
    QUORVEL_WIRE_STRING_UTF16 = 2,
    QUORVEL_WIRE_STRING_UTF32 = 3
};

/* Runtimes: 8 is the C++ runtime and the C++ bridge's writer mark, 1 the Go bridge's. */
enum { QUORVEL_WIRE_RUNTIME_GO = 1, QUORVEL_WIRE_RUNTIME_CPP = 8 };

enum {
    QUORVEL_WIRE_COMMAND_VALUE = 0,
    QUORVEL_WIRE_COMMAND_LOAD_LIBRARY = 1,
    QUORVEL_WIRE_COMMAND_INVOKE_STATIC_METHOD = 2,
    QUORVEL_WIRE_COMMAND_GET_TYPE = 6,
    QUORVEL_WIRE_COMMAND_EXCEPTION = 10
};

enum { QUORVEL_WIRE_CONNECTION_IN_MEMORY = 0, QUORVEL_WIRE_CONNECTION_TCP = 1 };

/* Number of value bytes of a fixed-size tag; 0 for command, string and unknown tags. */
static inline size_t QuorvelWireValueSize(unsigned tag) {
    switch (tag) {
        case QUORVEL_WIRE_TAG_BOOL:
        case QUORVEL_WIRE_TAG_BYTE:
        case QUORVEL_WIRE_TAG_CHAR: return 1;
        case QUORVEL_WIRE_TAG_INT32:
        case QUORVEL_WIRE_TAG_FLOAT:
        case QUORVEL_WIRE_TAG_UINT32: return 4;
        case QUORVEL_WIRE_TAG_INT64:
        case QUORVEL_WIRE_TAG_DOUBLE:
        case QUORVEL_WIRE_TAG_UINT64: return 8;
        default: return 0;
    }
}

/* "command", "string", "int32", ...; NULL for an unknown tag. */
static inline const char* QuorvelWireTypeName(unsigned tag) {
    static const char* const names[] = {"command", "string", "int32",  "bool",   "float", "byte",
                                        "char",    "int64",  "double", "uint64", "uint32"};
    return tag <= QUORVEL_WIRE_LAST_TAG ? names[tag] : NULL;
}

/* Names of the codes this system knows; NULL for others. */
static inline const char* QuorvelWireRuntimeName(unsigned code) {
    switch (code) {
        case QUORVEL_WIRE_RUNTIME_GO: return "Go";
        case QUORVEL_WIRE_RUNTIME_CPP: return "Cpp";
        default: return NULL;
    }
}

static inline const char* QuorvelWireCommandTypeName(unsigned code) {
    switch (code) {
        case QUORVEL_WIRE_COMMAND_VALUE: return "Value";
        case QUORVEL_WIRE_COMMAND_LOAD_LIBRARY: return "LoadLibrary";
        case QUORVEL_WIRE_COMMAND_INVOKE_STATIC_METHOD: return "InvokeStaticMethod";
        case QUORVEL_WIRE_COMMAND_GET_TYPE: return "GetType";
        case QUORVEL_WIRE_COMMAND_EXCEPTION: return "Exception";
        default: return NULL;
    }
}

static inline const char* QuorvelWireConnectionTypeName(unsigned code) {
    switch (code) {
        case QUORVEL_WIRE_CONNECTION_IN_MEMORY: return "InMemory";
        case QUORVEL_WIRE_CONNECTION_TCP: return "Tcp";
        default: return NULL;
    }
}

static inline const char* QuorvelWireStringModeName(unsigned code) {
    switch (code) {
        case QUORVEL_WIRE_STRING_ASCII: return "ASCII";
        case QUORVEL_WIRE_STRING_UTF8: return "UTF8";
        case QUORVEL_WIRE_STRING_UTF16: return "UTF16";
        case QUORVEL_WIRE_STRING_UTF32: return "UTF32";
        default: return NULL;
    }
}

#endif
