// The bridge's C entry points. Every answer buffer is taken and, when the request fails,
// given back here and nowhere else: Go only writes into the buffer it is handed.
#include <stdlib.h>
#include <string.h>

#include "_cgo_export.h"

// Room for the usual answers: a boolean, or a reference key in its string element.
enum { ANSWER_CAPACITY = 64 };

static const struct QuorvelAnswer noAnswer = {NULL, 0};

// HeartBeat answers "10" whatever it is given, once the library's Go side has started.
struct QuorvelAnswer HeartBeat(unsigned char* messageByteArray, int messageByteArrayLen) {
    (void)messageByteArray;
    (void)messageByteArrayLen;
    quorvelAwaitStart();
    struct QuorvelAnswer answer = {malloc(2), 2};
    if (answer.r0 == NULL) {
        return noAnswer;
    }
    answer.r0[0] = 0x31;
    answer.r0[1] = 0x30;
    return answer;
}

// SendCommandReceiver carries out one request message and answers the response message; any
// failure answers {NULL, 0}. The buffer is taken here, on the calling thread, before Go runs:
// from Go it would cost a second crossing for every request.
struct QuorvelAnswer SendCommandReceiver(unsigned char* messageByteArray, int messageByteArrayLen) {
    struct QuorvelAnswer answer = {malloc(ANSWER_CAPACITY), ANSWER_CAPACITY};
    if (answer.r0 == NULL) {
        return noAnswer;
    }
    answer.r1 = quorvelRespondInto(messageByteArray, messageByteArrayLen, &answer);
    if (answer.r1 == 0) {
        free(answer.r0);
        return noAnswer;
    }
    return answer;
}

// SendCommandReceiverWithPlugin carries out one request message as SendCommandReceiver does,
// but against a current plug-in of its own, and never touches the bridge's own: the plug-in
// at the path of pluginLength bytes at plugin (none when 0), or, when plugin is NULL, the
// bridge's own current plug-in, which the request may read but does not replace. When the
// request's LoadLibrary or GetType commands opened a plug-in, or failed to, the answer's
// plugin is a malloc'd text (NUL-terminated, pluginLength bytes before the NUL) naming the
// plug-in current at its end, "" for none, also when the request failed; otherwise NULL.
struct QuorvelPluginAnswer SendCommandReceiverWithPlugin(const char* plugin, int pluginLength,
                                                         unsigned char* messageByteArray, int messageByteArrayLen) {
    struct QuorvelPluginAnswer result = {NULL, 0, NULL, 0};
    struct QuorvelAnswer answer = {malloc(ANSWER_CAPACITY), ANSWER_CAPACITY};
    if (answer.r0 == NULL) {
        return result;
    }
    struct QuorvelPluginPath current = {NULL, 0};
    answer.r1 = quorvelRespondWithPluginInto((char*)plugin, pluginLength, messageByteArray, messageByteArrayLen,
                                             &answer, &current);
    if (answer.r1 == 0) {
        free(answer.r0);
    } else {
        result.r0 = answer.r0;
        result.r1 = answer.r1;
    }
    result.plugin = current.path;
    result.pluginLength = current.length;
    return result;
}

char* quorvelSetCurrentPlugin(struct QuorvelPluginPath* current, const char* path, int length) {
    current->path = malloc((size_t)length + 1);
    if (current->path != NULL) {
        memcpy(current->path, path, (size_t)length);
        current->path[length] = '\0';
        current->length = length;
    }
    return current->path;
}

unsigned char* quorvelGrowAnswer(struct QuorvelAnswer* answer, int length) {
    free(answer->r0);
    answer->r0 = malloc((size_t)length);
    answer->r1 = answer->r0 != NULL ? length : 0;
    return answer->r0;
}
