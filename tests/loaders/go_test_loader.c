// Loads libQuorvelGoRuntime.so exactly as a native core does (dlopen with RTLD_LAZY alone)
// and checks what only a separate process loading the library can see: a plug-in opens in a
// bridge loaded that way, answers are malloc buffers this loader frees, bad buffers and a
// panicking plug-in function come back as {NULL, 0} (nothing else crosses the C boundary),
// native threads may call at once, the transmitter's data and forwarders are exported, and a
// request against a plug-in of its own reports what it opened and leaves the bridge's slot alone.
// What the requests mean is the Go unit tests' business. Usage:
//   quorvel-go-test-loader <libQuorvelGoRuntime.so> <sample plug-in> [--native-core [<file>]]
// With --native-core the bridge must have bound the native core at start-up (the one at
// <file>, when given).
#define _GNU_SOURCE
#include <ctype.h>
#include <dlfcn.h>
#include <pthread.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "QuorvelWireBuilder.h"

// Same layout as the bridge's HeartBeat_return and SendCommandReceiver_return.
typedef struct {
    unsigned char* r0;
    int r1;
} Answer;
typedef Answer (*EntryPoint)(unsigned char*, int);
// Same layout as the bridge's QuorvelPluginAnswer.
typedef struct {
    unsigned char* r0;
    int r1;
    char* plugin;
    int pluginLength;
} PluginAnswer;
typedef PluginAnswer (*PluginEntryPoint)(const char*, int, unsigned char*, int);
typedef int (*Func2)(unsigned char*, int);

static EntryPoint heartBeat;
static EntryPoint sendCommandReceiver;
static PluginEntryPoint sendCommandReceiverWithPlugin;
static const char* pluginPath;
static int passed, failed;

static void check(bool ok, const char* what) {
    if (ok) {
        passed++;
    } else {
        failed++;
        printf("FAILED: %s\n", what);
    }
}

typedef QuorvelWireMessage Message;

// Requests go to the Go runtime with connection type 7, which the Go bridge echoes in its
// responses; bytes nobody reads hold junk.
enum { CONNECTION_TYPE = 7 };

static Message request(unsigned char commandType) {
    Message m = QuorvelWireHeader(QUORVEL_WIRE_RUNTIME_GO, 0xAA, CONNECTION_TYPE, 0xAA, commandType);
    memset(m.bytes + QUORVEL_WIRE_OFFSET_ADDRESS, 0xAA, QUORVEL_WIRE_OFFSET_WRITER_MARK - QUORVEL_WIRE_OFFSET_ADDRESS);
    return m;
}

static Message* addString(Message* m, const char* text) {
    QuorvelWireAddString(m, text);
    return m;
}

static Message* addInt32(Message* m, int v) {
    QuorvelWireAddInt32(m, v);
    return m;
}

static Message call(const char* path) {
    Message m = request(QUORVEL_WIRE_COMMAND_LOAD_LIBRARY);
    addString(&m, path);
    return m;
}

static Message invoke(const char* function) {
    Message m = request(QUORVEL_WIRE_COMMAND_INVOKE_STATIC_METHOD);
    addString(&m, function);
    return m;
}

// The header of every response to this loader: a Value command written by the Go bridge.
static Message valueResponse(void) {
    return QuorvelWireHeader(QUORVEL_WIRE_RUNTIME_GO, 0, CONNECTION_TYPE, QUORVEL_WIRE_RUNTIME_GO,
                             QUORVEL_WIRE_COMMAND_VALUE);
}

static Message trueResponse(void) {
    Message m = valueResponse();
    QuorvelWireAddBool(&m, 1);
    return m;
}

// True when the answer has the expected message's length and bytes, apart from its last
// `unchecked` bytes. Frees the expected message.
static bool answersLike(Answer a, Message expected, size_t unchecked) {
    bool same = a.r0 != NULL && a.r1 >= 0 && (size_t)a.r1 == expected.length &&
                memcmp(a.r0, expected.bytes, expected.length - unchecked) == 0;
    QuorvelWireFree(&expected);
    return same;
}

static bool isTrueResponse(Answer a) {
    return answersLike(a, trueResponse(), 0);
}

// Requests through the native core go in memory (connection type 0), which the bridge echoes.
static Message inMemory(Message m) {
    m.bytes[QUORVEL_WIRE_OFFSET_CONNECTION_TYPE] = QUORVEL_WIRE_CONNECTION_IN_MEMORY;
    return m;
}

enum { UUID_LENGTH = 36 };

// A Value response holding one UTF-8 string element: a version 4 UUID text.
static bool isReferenceResponse(Answer a) {
    Message expected = valueResponse();
    QuorvelWireAddStringBytes(&expected, QUORVEL_WIRE_STRING_UTF8, "00000000-0000-4000-8000-000000000000", UUID_LENGTH);
    if (!answersLike(a, expected, UUID_LENGTH)) {
        return false;
    }
    const unsigned char* uuid = a.r0 + a.r1 - UUID_LENGTH;
    for (int i = 0; i < UUID_LENGTH; i++) {
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? uuid[i] != '-' : !(isdigit(uuid[i]) || (uuid[i] >= 'a' && uuid[i] <= 'f'))) {
            return false;
        }
    }
    return uuid[14] == '4' && strchr("89ab", uuid[19]) != NULL;
}

// Sends the message and frees it.
static Answer send(Message m) {
    Answer a = sendCommandReceiver(m.bytes, (int)m.length);
    QuorvelWireFree(&m);
    return a;
}

static void expectNoAnswer(Answer a, const char* what) {
    check(a.r0 == NULL && a.r1 == 0, what);
    free(a.r0);
}

static void testHeartBeat(void) {
    unsigned char junk[3] = {9, 9, 9};
    Answer answers[2] = {heartBeat(NULL, 0), heartBeat(junk, -5)};
    for (int i = 0; i < 2; i++) {
        check(answers[i].r0 != NULL && answers[i].r1 == 2 && answers[i].r0[0] == 0x31 && answers[i].r0[1] == 0x30,
              "HeartBeat answers 0x31 0x30");
        free(answers[i].r0);
    }
}

// Opening a plug-in needs the bridge in the global symbol scope, which a bridge loaded with
// RTLD_LAZY alone has to arrange itself.
static void testPluginRequests(void) {
    Answer a = send(call(pluginPath));
    check(isTrueResponse(a), "LoadLibrary of the sample plug-in answers true");
    free(a.r0);

    a = send(invoke("Ping"));
    check(isReferenceResponse(a), "InvokeStaticMethod without arguments answers a UUID text");
    free(a.r0);

    Message echo = invoke("Echo");
    a = send(*addString(addInt32(&echo, 1), "a"));
    check(isReferenceResponse(a), "InvokeStaticMethod with arguments answers a UUID text");
    free(a.r0);
}

static void testNothingElseCrossesTheBoundary(void) {
    Message m = invoke("Ping");
    expectNoAnswer(sendCommandReceiver(m.bytes, 10), "message shorter than the header");
    expectNoAnswer(sendCommandReceiver(m.bytes, -1), "negative length");
    expectNoAnswer(sendCommandReceiver(NULL, 20), "null pointer with a positive length");
    expectNoAnswer(sendCommandReceiver(NULL, 0), "null pointer with length 0");
    QuorvelWireFree(&m);

    Answer loaded = send(call(pluginPath));
    free(loaded.r0);
    expectNoAnswer(send(invoke("Fail")), "panic inside the plug-in's function");

    Answer again = send(call(pluginPath));
    check(isTrueResponse(again), "the bridge answers after a failure");
    free(again.r0);
}

// Sends the message against `plugin` (NULL: the bridge's own) and frees it.
static PluginAnswer sendAgainst(const char* plugin, Message m) {
    PluginAnswer a = sendCommandReceiverWithPlugin(plugin, plugin != NULL ? (int)strlen(plugin) : 0, m.bytes,
                                                   (int)m.length);
    QuorvelWireFree(&m);
    return a;
}

static Answer responseOf(PluginAnswer a) {
    return (Answer){a.r0, a.r1};
}

static void testRequestsWithTheirOwnPlugin(void) {
    expectNoAnswer(send(call("/nonexistent/plugin.so")), "a failed LoadLibrary empties the bridge's own slot");

    PluginAnswer a = sendAgainst("", call(pluginPath));
    check(isTrueResponse(responseOf(a)) && a.plugin != NULL && a.pluginLength == (int)strlen(pluginPath) &&
              strcmp(a.plugin, pluginPath) == 0,
          "LoadLibrary against a plug-in of its own reports the plug-in it opened");
    free(a.r0);
    free(a.plugin);
    expectNoAnswer(send(invoke("Ping")), "the bridge's own slot stays empty");

    a = sendAgainst(pluginPath, invoke("Ping"));
    check(isReferenceResponse(responseOf(a)) && a.plugin == NULL, "InvokeStaticMethod against a named plug-in");
    free(a.r0);

    a = sendAgainst(pluginPath, call("/nonexistent/plugin.so"));
    check(a.r0 == NULL && a.r1 == 0 && a.plugin != NULL && a.pluginLength == 0 && a.plugin[0] == '\0',
          "a failed LoadLibrary reports that no plug-in is current");
    free(a.plugin);

    a = sendAgainst("", invoke("Ping"));
    check(a.r0 == NULL && a.r1 == 0 && a.plugin == NULL, "InvokeStaticMethod with no plug-in current fails");

    a = sendAgainst(NULL, invoke("Ping"));
    check(a.r0 == NULL && a.plugin == NULL, "against the bridge's own slot, which is empty");
    Message m = invoke("Ping");
    a = sendCommandReceiverWithPlugin(NULL, 5, m.bytes, (int)m.length);
    check(a.r0 == NULL && a.plugin == NULL, "null plug-in path with a positive length");
    a = sendCommandReceiverWithPlugin(pluginPath, -1, m.bytes, (int)m.length);
    check(a.r0 == NULL && a.plugin == NULL, "negative plug-in path length");
    QuorvelWireFree(&m);

    Answer again = send(call(pluginPath));
    check(isTrueResponse(again), "the bridge's own slot opens again");
    free(again.r0);
}

static void* loadAndInvokeRepeatedly(void* failures) {
    for (int i = 0; i < 100; i++) {
        Answer load = send(call(pluginPath));
        Answer ping = send(invoke("Ping"));
        if (!isTrueResponse(load) || !isReferenceResponse(ping)) {
            ++*(int*)failures;
        }
        free(load.r0);
        free(ping.r0);
    }
    return NULL;
}

static void testConcurrentRequests(void) {
    pthread_t threads[4];
    int failures[4] = {0};
    for (int i = 0; i < 4; i++) {
        pthread_create(&threads[i], NULL, loadAndInvokeRepeatedly, &failures[i]);
    }
    for (int i = 0; i < 4; i++) {
        pthread_join(threads[i], NULL);
        check(failures[i] == 0, "concurrent LoadLibrary and InvokeStaticMethod requests all answered");
    }
}

// The transmitter's exported data and forwarders: bound at start-up to the native core, which
// routes runtime 1 back to this bridge; unbound, the forwarders answer -1.
static void testTransmitter(void* bridge, bool expectNativeCore, const char* nativeCorePath) {
    void** goLibInstance = dlsym(bridge, "goLibInstance");
    Func2* sendCommandFn = dlsym(bridge, "SendCommand_fn");
    Func2* readResponseFn = dlsym(bridge, "ReadResponse_fn");
    Func2 sendCommand = (Func2)dlsym(bridge, "SendCommand");
    Func2 readResponse = (Func2)dlsym(bridge, "ReadResponse");
    check(goLibInstance && sendCommandFn && readResponseFn && sendCommand && readResponse,
          "the transmitter's data and forwarders are exported");
    if (!(goLibInstance && sendCommandFn && readResponseFn && sendCommand && readResponse)) {
        return;
    }
    bool bound = *goLibInstance != NULL && *sendCommandFn != NULL && *readResponseFn != NULL;
    Message m = inMemory(call(pluginPath));
    if (!expectNativeCore) {
        if (!bound) {
            check(sendCommand(m.bytes, (int)m.length) == -1 && readResponse(m.bytes, 1) == -1,
                  "unbound forwarders answer -1");
        }
        QuorvelWireFree(&m);
        return;
    }
    check(bound, "the native core was bound at start-up");
    if (!bound) {
        QuorvelWireFree(&m);
        return;
    }
    if (nativeCorePath != NULL) {
        void* expected = dlopen(nativeCorePath, RTLD_LAZY | RTLD_NOLOAD);
        check(expected != NULL && expected == *goLibInstance, "the native core bound is the one expected");
        if (expected != NULL) {
            dlclose(expected);
        }
    }
    int length = sendCommand(m.bytes, (int)m.length);
    QuorvelWireFree(&m);
    Message expected = inMemory(trueResponse());
    check(length == (int)expected.length, "SendCommand forwards a request through the native core back to this bridge");
    Answer a = {length > 0 ? malloc((size_t)length) : NULL, length};
    if (a.r0 != NULL) {
        readResponse(a.r0, length);
    }
    check(answersLike(a, expected, 0), "ReadResponse forwards the response");
    free(a.r0);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s <libQuorvelGoRuntime.so> <sample plug-in> [--native-core [<file>]]\n", argv[0]);
        return 2;
    }
    void* bridge = dlopen(argv[1], RTLD_LAZY);
    if (bridge == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 2;
    }
    heartBeat = (EntryPoint)dlsym(bridge, "HeartBeat");
    sendCommandReceiver = (EntryPoint)dlsym(bridge, "SendCommandReceiver");
    sendCommandReceiverWithPlugin = (PluginEntryPoint)dlsym(bridge, "SendCommandReceiverWithPlugin");
    if (heartBeat == NULL || sendCommandReceiver == NULL || sendCommandReceiverWithPlugin == NULL) {
        fprintf(stderr, "entry points missing in %s\n", argv[1]);
        return 2;
    }
    pluginPath = argv[2];

    testHeartBeat();
    testPluginRequests();
    testNothingElseCrossesTheBoundary();
    testRequestsWithTheirOwnPlugin();
    testConcurrentRequests();
    testTransmitter(bridge, argc > 3 && strcmp(argv[3], "--native-core") == 0, argc > 4 ? argv[4] : NULL);

    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
