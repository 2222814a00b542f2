#ifndef QUORVEL_GO_ANSWER_H
#define QUORVEL_GO_ANSWER_H

// What both C entry points answer: a malloc'd buffer of r1 bytes that the caller frees, or
// {NULL, 0} when there is none.
struct QuorvelAnswer {
    unsigned char* r0;
    int r1;
};

// Called from Go when a response of `length` bytes does not fit the answer's buffer: puts a
// buffer of that size in its place and gives it, or NULL when memory has run out.
unsigned char* quorvelGrowAnswer(struct QuorvelAnswer* answer, int length);

#endif
