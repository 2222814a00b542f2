// The bridge's C entry points. Every answer buffer is taken and, when the request fails,
// given back here and nowhere else: Go only writes into the buffer it is handed.
#include <stdlib.h>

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

unsigned char* quorvelGrowAnswer(struct QuorvelAnswer* answer, int length) {
    free(answer->r0);
    answer->r0 = malloc((size_t)length);
    answer->r1 = answer->r0 != NULL ? length : 0;
    return answer->r0;
}
