#include <stdlib.h>

#include "_cgo_export.h"

struct SendCommandReceiver_return {
    unsigned char* r0;
    int r1;
};

// Room for the usual answers: a boolean, or a reference key in its string element.
enum { ANSWER_CAPACITY = 64 };

// SendCommandReceiver carries out one request message and gives the response message in a
// malloc'd buffer that the caller frees; any failure gives {NULL, 0}. The buffer is taken
// here, on the calling thread, before Go runs: from Go it would cost a second cgo crossing.
struct SendCommandReceiver_return SendCommandReceiver(unsigned char* messageByteArray, int messageByteArrayLen) {
    struct SendCommandReceiver_return answer = {malloc(ANSWER_CAPACITY), 0};
    if (answer.r0 == NULL) {
        return answer;
    }
    unsigned char* larger = NULL;
    answer.r1 = quorvelRespondInto(messageByteArray, messageByteArrayLen, answer.r0, ANSWER_CAPACITY, &larger);
    if (answer.r1 == 0 || larger != NULL) {
        free(answer.r0);
        answer.r0 = larger;
    }
    return answer;
}
