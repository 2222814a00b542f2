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
	return toCBuffer([]byte{0x31, 0x30})
}

// SendCommandReceiver carries out one request message and gives the response message in
// a malloc'd buffer that the caller frees. Any failure, including a panic, gives {NULL, 0}.
//
//export SendCommandReceiver
func SendCommandReceiver(messageByteArray *C.uchar, messageByteArrayLen C.int) (*C.uchar, C.int) {
	request, ok := copyRequest(messageByteArray, messageByteArrayLen)
	if !ok {
		return nil, 0
	}
	response, err := processCatchingPanic(request)
	if err != nil {
		return nil, 0
	}
	return toCBuffer(response)
}

func copyRequest(messageByteArray *C.uchar, messageByteArrayLen C.int) ([]byte, bool) {
	if messageByteArrayLen < 0 || (messageByteArray == nil && messageByteArrayLen > 0) {
		return nil, false
	}
	return C.GoBytes(unsafe.Pointer(messageByteArray), messageByteArrayLen), true
}

// processCatchingPanic keeps Go panics from crossing the C boundary.
func processCatchingPanic(request []byte) (response []byte, err error) {
	defer func() {
		if r := recover(); r != nil {
			response, err = nil, fmt.Errorf("panic while processing a request: %v", r)
		}
	}()
	return (&interpreter.Interpreter{}).Process(request)
}

// toCBuffer copies b into a malloc'd buffer; an empty answer still gets a valid pointer.
func toCBuffer(b []byte) (*C.uchar, C.int) {
	buffer := (*C.uchar)(C.malloc(C.size_t(max(len(b), 1))))
	copy(unsafe.Slice((*byte)(unsafe.Pointer(buffer)), len(b)), b)
	return buffer, C.int(len(b))
}
