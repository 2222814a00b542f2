package interpreter

import (
	"bytes"
	"os"
	"path/filepath"
	"regexp"
	"testing"
)

// request builds a message for runtime 1 with connection type 7 and junk in the bytes
// that nobody reads; strings are mode-0 elements.
func request(commandType byte, texts ...string) []byte {
	msg := []byte{1, 0xAA, 7, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, commandType}
	for _, text := range texts {
		n := len(text)
		msg = append(msg, 1, 0, byte(n), byte(n>>8), byte(n>>16), byte(n>>24))
		msg = append(msg, text...)
	}
	return msg
}

var responseHeader = []byte{1, 0, 7, 0, 0, 0, 0, 0, 0, 1, 0}

func TestProcess(t *testing.T) {
	plugin := os.Getenv("QUORVEL_SAMPLE_PLUGIN")
	if plugin == "" {
		t.Skip("QUORVEL_SAMPLE_PLUGIN not set; run through ctest")
	}
	for _, commandType := range []byte{1, 6} {
		got, err := (&Interpreter{}).Process(request(commandType, plugin))
		want := append(append([]byte{}, responseHeader...), 3, 1, 1)
		if err != nil || !bytes.Equal(got, want) {
			t.Errorf("load with type %d: got % X, %v; want % X", commandType, got, err, want)
		}
	}
	got, err := (&Interpreter{}).Process(request(2, "Echo", "x"))
	if err != nil {
		t.Fatal(err)
	}
	reference := regexp.MustCompile(`^\x01\x01\x24\x00\x00\x00[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$`)
	if !bytes.Equal(got[:11], responseHeader) || !reference.Match(got[11:]) {
		t.Errorf("invoke: got % X", got)
	}
}

func TestProcessFailures(t *testing.T) {
	missing := filepath.Join(t.TempDir(), "missing.so")
	cases := []struct {
		name string
		msg  []byte
	}{
		{"load of a missing file", request(1, missing)},
		{"load without a path", request(1)},
		{"command type without a handler", request(3, "x")},
		{"message shorter than the header", request(1)[:10]},
		{"empty message", nil},
		{"cut-short element", request(1, "path")[:14]},
	}
	for _, c := range cases {
		if got, err := (&Interpreter{}).Process(c.msg); err == nil || got != nil {
			t.Errorf("%s: got % X, %v", c.name, got, err)
		}
	}
}
