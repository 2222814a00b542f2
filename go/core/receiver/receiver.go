// Package receiver holds the C entry points through which the native core reaches the Go bridge.
package receiver

/*
#include <stdlib.h>

// Fills blocks[0..count) with malloc'd blocks of size bytes each (NULL where malloc fails).
static void mallocBlocks(void** blocks, int count, size_t size) {
    for (int i = 0; i < count; i++) {
        blocks[i] = malloc(size);
    }
}
*/
import "C"

import (
	"fmt"
	"sync"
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

// SendCommandReceiver carries out one request message and gives the response message in
// a malloc'd buffer that the caller frees. Any failure, including a panic, gives {NULL, 0}.
//
//export SendCommandReceiver
func SendCommandReceiver(messageByteArray *C.uchar, messageByteArrayLen C.int) (*C.uchar, C.int) {
	request, ok := requestBytes(messageByteArray, messageByteArrayLen)
	if !ok {
		return nil, 0
	}
	response, err := processCatchingPanic(request)
	if err != nil {
		return nil, 0
	}
	return (*C.uchar)(unsafe.Pointer(&response[0])), C.int(len(response))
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
// written straight into a malloc'd buffer, which is released again if a panic follows.
func processCatchingPanic(request []byte) (response []byte, err error) {
	var buffer []byte
	defer func() {
		if r := recover(); r != nil {
			if buffer != nil {
				C.free(unsafe.Pointer(&buffer[0]))
			}
			response, err = nil, fmt.Errorf("panic while processing a request: %v", r)
		}
	}()
	allocate := func(n int) []byte {
		buffer = mallocAnswer(n)
		return buffer
	}
	return (&interpreter.Interpreter{}).ProcessInto(request, allocate)
}

// mallocAnswer gives n bytes of C memory for the caller to free; answers are never empty.
// A call from C into Go that calls C again pays for the second crossing as much as for
// the first, so short answers take a block from a stock that one C call fills.
func mallocAnswer(n int) []byte {
	if n > answerBlockSize {
		return unsafe.Slice((*byte)(C.malloc(C.size_t(n))), n)
	}
	return unsafe.Slice((*byte)(answerBlocks.take()), n)
}

// answerBlockSize holds every answer of a plain value or a reference key.
const answerBlockSize = 64

var answerBlocks blockStock

// blockStock keeps malloc'd blocks of answerBlockSize bytes, each freed by whoever takes it.
type blockStock struct {
	mu     sync.Mutex
	blocks [32]unsafe.Pointer
	left   int
}

func (s *blockStock) take() unsafe.Pointer {
	s.mu.Lock()
	if s.left == 0 {
		C.mallocBlocks(&s.blocks[0], C.int(len(s.blocks)), answerBlockSize)
		s.left = len(s.blocks)
	}
	s.left--
	block := s.blocks[s.left]
	s.blocks[s.left] = nil
	s.mu.Unlock()
	return block
}
