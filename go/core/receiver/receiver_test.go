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
// a buffer of its own with the same bytes, and one that fits is written where it is given.
func TestAnswerInTheGivenBufferOrOneOfItsOwn(t *testing.T) {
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
		got, err := processCatchingPanic(request, given)
		if err != nil || !bytes.Equal(got, want) {
			t.Errorf("room %d: got % x, %v; want % x", room, got, err, want)
			continue
		}
		if inGiven := room > 0 && &got[0] == &given[0]; inGiven != (room >= len(want)) {
			t.Errorf("room %d for %d bytes: written in the given buffer: %v", room, len(want), inGiven)
		}
	}
}
