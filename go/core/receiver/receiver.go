// Package receiver holds the C entry points through which the native core reaches the Go bridge.
package receiver

/*
#include <stdlib.h>
*/
import "C"

import (
	"fmt"
	"unsafe"

	"quorvel/core/interpreter"
)

// HeartBeat answers "10" whatever it is given. The buffer is the caller's to free.
//
//export HeartBeat
func HeartBeat(messageByteArray *C.uchar, messageByteArrayLen C.int) (*C.uchar, C.int) {
	buffer := mallocAnswer(2)
	buffer[0], buffer[1] = 0x31, 0x30
	return (*C.uchar)(unsafe.Pointer(&buffer[0])), 2
}

// quorvelRespondInto carries out one request for SendCommandReceiver (in
// sendcommandreceiver.c) and writes the response into answer, which holds capacity bytes;
// a longer response goes into a malloc'd buffer stored in *larger. It gives the response
// length, or 0 for any failure, including a panic (responses are never empty). The answer
// buffer comes from the calling C thread, which saves a second crossing into C per request
// for the usual short answer.
//
//export quorvelRespondInto
func quorvelRespondInto(message *C.uchar, length C.int, answer *C.uchar, capacity C.int, larger **C.uchar) C.int {
	request, ok := requestBytes(message, length)
	if !ok {
		return 0
	}
	given := unsafe.Slice((*byte)(unsafe.Pointer(answer)), int(capacity))
	response, err := processCatchingPanic(request, given)
	if err != nil {
		return 0
	}
	if len(response) > len(given) {
		*larger = (*C.uchar)(unsafe.Pointer(&response[0]))
	}
	return C.int(len(response))
}

// requestBytes views the caller's buffer without copying it: the caller keeps it for the
// whole call, and the decoder copies out every value that outlives the request.
func requestBytes(messageByteArray *C.uchar, messageByteArrayLen C.int) ([]byte, bool) {
	if messageByteArrayLen < 0 || (messageByteArray == nil && messageByteArrayLen > 0) {
		return nil, false
	}
	if messageByteArrayLen == 0 {
		return nil, true
	}
	return unsafe.Slice((*byte)(unsafe.Pointer(messageByteArray)), int(messageByteArrayLen)), true
}

// processCatchingPanic keeps Go panics from crossing the C boundary. The response is
// written into given when it fits, otherwise into a malloc'd buffer, which is released
// again if a panic follows.
func processCatchingPanic(request []byte, given []byte) (response []byte, err error) {
	var larger []byte
	defer func() {
		if r := recover(); r != nil {
			if larger != nil {
				C.free(unsafe.Pointer(&larger[0]))
			}
			response, err = nil, fmt.Errorf("panic while processing a request: %v", r)
		}
	}()
	allocate := func(n int) []byte {
		if n <= len(given) {
			return given[:n]
		}
		larger = mallocAnswer(n)
		return larger
	}
	return (&interpreter.Interpreter{}).ProcessInto(request, allocate)
}

// mallocAnswer gives n bytes of C memory for the caller to free; answers are never empty.
// Each answer is malloc'd on the thread that returns it: a stock of blocks shared between
// threads would hand memory across a Go lock that C-side race detectors cannot see.
func mallocAnswer(n int) []byte {
	return unsafe.Slice((*byte)(C.malloc(C.size_t(n))), n)
}
