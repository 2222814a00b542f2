// Loops in C that call exported Go functions, so that each measured call crosses from C
// into Go as a native core's call does.
#include <stdlib.h>

#include "_cgo_export.h"

struct SendCommandReceiver_return {
    unsigned char* r0;
    int r1;
};
extern struct SendCommandReceiver_return SendCommandReceiver(unsigned char* message, int length);

int sendRequests(unsigned char* message, int length, long times) {
    int failures = 0;
    for (long i = 0; i < times; i++) {
        struct SendCommandReceiver_return answer = SendCommandReceiver(message, length);
        if (answer.r0 == NULL) {
            failures++;
        }
        free(answer.r0);
    }
    return failures;
}

void callEmptyExport(long times) {
    for (long i = 0; i < times; i++) {
        EmptyExport();
    }
}
