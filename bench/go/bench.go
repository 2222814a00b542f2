// Package bench measures the Go bridge's entry point next to its floor: an empty
// exported Go function, both called from C in the same process.
package bench

/*
int sendRequests(unsigned char* message, int length, long times);
void callEmptyExport(long times);
*/
import "C"

import (
	"fmt"
	"unsafe"

	_ "quorvel/core/receiver" // links SendCommandReceiver
)

//export EmptyExport
func EmptyExport() {}

// SendRequests passes message to SendCommandReceiver times times from C.
func SendRequests(message []byte, times int) error {
	failures := C.sendRequests((*C.uchar)(unsafe.Pointer(&message[0])), C.int(len(message)), C.long(times))
	if failures != 0 {
		return fmt.Errorf("%d of %d requests failed", failures, times)
	}
	return nil
}

// CallEmptyExport calls EmptyExport times times from C.
func CallEmptyExport(times int) {
	C.callEmptyExport(C.long(times))
}
