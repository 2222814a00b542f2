// Package transmitter binds the Go runtime's native core library when the bridge starts
// and offers C forwarders to it (SendCommand, ReadResponse, in transmitter.c).
package transmitter

/*
#cgo LDFLAGS: -ldl
#include <stdlib.h>
#include "transmitter.h"
*/
import "C"

import (
	"path/filepath"
	"runtime"
	"unsafe"
)

// binariesPath is two levels above this source file's directory as recorded at build
// time; the native core library is looked for below it.
var binariesPath = baseDirectory()

func baseDirectory() string {
	_, file, _, _ := runtime.Caller(0)
	return filepath.Join(filepath.Dir(file), "..", "..")
}

// binariesPathC is the C copy of binariesPath handed to the binding; it stays for the life
// of the process, held here so that leak checkers of a host process see it as reachable.
var binariesPathC *C.char

func init() {
	// The bridge works without a native core, so a failed binding is not an error here.
	binariesPathC = C.CString(binariesPath)
	C.ImportLibraryAndExportedFunctions(binariesPathC)
}

// importLibrary is ImportLibraryAndExportedFunctions for Go callers.
func importLibrary(path string) int {
	pathC := C.CString(path)
	defer C.free(unsafe.Pointer(pathC))
	return int(C.ImportLibraryAndExportedFunctions(pathC))
}

// binding reports which parts of the native core binding are set.
func binding() (handle, sendCommand, readResponse bool) {
	return C.goLibInstance != nil, C.SendCommand_fn != nil, C.ReadResponse_fn != nil
}

// unbind forgets the binding, so that the next import loads again; the library itself
// stays loaded. Tests use it to start each case unbound.
func unbind() {
	C.goLibInstance, C.SendCommand_fn, C.ReadResponse_fn = nil, nil, nil
}
