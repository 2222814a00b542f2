// Package receiver holds the C entry points through which the native core reaches the Go bridge.
package receiver

/*
#include "answer.h"
*/
import "C"

import (
	"fmt"
	"unsafe"

	"quorvel/core/handler"
	"quorvel/core/interpreter"
)

// quorvelAwaitStart does nothing. HeartBeat (in entrypoints.c) calls it because every call
// into Go first waits until the library's Go side has started.
//
//export quorvelAwaitStart
func quorvelAwaitStart() {}

// quorvelRespondInto carries out one request for SendCommandReceiver (in entrypoints.c) and
// writes the response into answer's buffer of answer.r1 bytes; a longer response goes into
// the buffer that quorvelGrowAnswer puts in its place. It gives the response length, or 0
// for any failure, including a panic (responses are never empty). The buffer comes from the
// calling C thread, which saves a second crossing into C per request for the usual short
// answer; whatever answer holds when this returns, the C side owns.
//
//export quorvelRespondInto
func quorvelRespondInto(message *C.uchar, length C.int, answer *C.struct_QuorvelAnswer) C.int {
	request, ok := requestBytes(message, length)
	if !ok {
		return 0
	}
	given, grow := buffersOf(answer)
	response, err := processCatchingPanic(request, given, grow)
	if err != nil {
		return 0
	}
	return C.int(len(response))
}

// quorvelRespondWithPluginInto is quorvelRespondInto for SendCommandReceiverWithPlugin (in
// entrypoints.c): the request runs against the plug-in at plugin's pluginLength bytes (none
// when 0; the bridge's own current plug-in, never replaced, when plugin is NULL). When the
// request opened a plug-in, or failed to, the path then current goes into current through
// quorvelSetCurrentPlugin; a path that cannot be handed over fails the request.
//
//export quorvelRespondWithPluginInto
func quorvelRespondWithPluginInto(plugin *C.char, pluginLength C.int, message *C.uchar, length C.int,
	answer *C.struct_QuorvelAnswer, current *C.struct_QuorvelPluginPath) C.int {
	request, ok := requestBytes(message, length)
	if !ok || pluginLength < 0 || (plugin == nil && pluginLength > 0) {
		return 0
	}
	slot := handler.ReadingBridgeSlot()
	if plugin != nil {
		slot = handler.StartingWith(C.GoStringN(plugin, pluginLength))
	}
	given, grow := buffersOf(answer)
	response, err := processWithPluginsCatchingPanic(request, &slot, given, grow)
	if path, opened := slot.Opened(); opened {
		// C copies the text before it returns, and keeps nothing of Go's.
		text := (*C.char)(unsafe.Pointer(unsafe.StringData(path)))
		if C.quorvelSetCurrentPlugin(current, text, C.int(len(path))) == nil {
			return 0
		}
	}
	if err != nil {
		return 0
	}
	return C.int(len(response))
}

// buffersOf views answer's buffer, and gives a way to put a larger one in its place (nil
// when there is no memory for it).
func buffersOf(answer *C.struct_QuorvelAnswer) (given []byte, grow func(length int) []byte) {
	given = unsafe.Slice((*byte)(unsafe.Pointer(answer.r0)), int(answer.r1))
	grow = func(n int) []byte {
		buffer := C.quorvelGrowAnswer(answer, C.int(n))
		if buffer == nil {
			return nil
		}
		return unsafe.Slice((*byte)(unsafe.Pointer(buffer)), n)
	}
	return given, grow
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
// written into given when it fits, otherwise into the buffer grow gives (nil when there is
// no memory for it).
func processCatchingPanic(request, given []byte, grow func(length int) []byte) ([]byte, error) {
	return processWithPluginsCatchingPanic(request, nil, given, grow)
}

// processWithPluginsCatchingPanic is processCatchingPanic for a request that finds its current
// plug-in in plugins (nil: the bridge's own slot).
func processWithPluginsCatchingPanic(request []byte, plugins *handler.PluginSlot, given []byte,
	grow func(length int) []byte) (response []byte, err error) {
	defer func() {
		if r := recover(); r != nil {
			response, err = nil, fmt.Errorf("panic while processing a request: %v", r)
		}
	}()
	allocate := func(n int) []byte {
		if n <= len(given) {
			return given[:n]
		}
		return grow(n)
	}
	return (&interpreter.Interpreter{}).ProcessWithPluginsInto(request, plugins, allocate)
}
