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

// The plug-in current at the end of a request that opened one: a malloc'd text of length
// bytes (NUL-terminated too), "" for none; path is NULL when the request opened none.
struct QuorvelPluginPath {
    char* path;
    int length;
};

// What SendCommandReceiverWithPlugin answers: the response as SendCommandReceiver answers
// it, and the plug-in current at the end of the request as QuorvelPluginPath tells it.
struct QuorvelPluginAnswer {
    unsigned char* r0;
    int r1;
    char* plugin;
    int pluginLength;
};

// Called from Go with the path of the plug-in current at the end of a request: copies it
// into current and gives the copy, or NULL when memory has run out.
char* quorvelSetCurrentPlugin(struct QuorvelPluginPath* current, const char* path, int length);

#endif
