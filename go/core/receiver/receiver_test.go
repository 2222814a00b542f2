package receiver

import (
	"bytes"
	"os"
	"testing"

	"quorvel/core/interpreter"
	"quorvel/internal/wiretest"
	"quorvel/sdk/core/commandtype"
)

// The C entry point gives a buffer of a fixed size; an answer that does not fit goes into
// the buffer grow gives, with the same bytes, and one that fits is written where it is
// given. When grow has no memory, the request fails.
func TestAnswerInTheGivenBufferOrAGrownOne(t *testing.T) {
	plugin := os.Getenv("QUORVEL_SAMPLE_PLUGIN")
	if plugin == "" {
		t.Skip("QUORVEL_SAMPLE_PLUGIN not set; run through ctest")
	}
	request := wiretest.Request(commandtype.LoadLibrary, plugin)
	want, err := (&interpreter.Interpreter{}).Process(request)
	if err != nil {
		t.Fatal(err)
	}
	for _, room := range []int{0, len(want) - 1, len(want), len(want) + 1} {
		given := make([]byte, room)
		var grown []byte
		grow := func(n int) []byte {
			grown = make([]byte, n)
			return grown
		}
		got, err := processCatchingPanic(request, given, grow)
		if err != nil || !bytes.Equal(got, want) {
			t.Errorf("room %d: got % x, %v; want % x", room, got, err, want)
			continue
		}
		fits := room >= len(want)
		home := grown
		if fits {
			home = given
		}
		if fits != (grown == nil) || &got[0] != &home[0] {
			t.Errorf("room %d for %d bytes: grown %v, answer not where expected", room, len(want), grown != nil)
		}

		noMemory := func(int) []byte { return nil }
		if got, err := processCatchingPanic(request, given, noMemory); (err == nil) != fits {
			t.Errorf("room %d without memory to grow: got % x, %v", room, got, err)
		}
	}
}
