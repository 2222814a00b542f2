package interpreter

import (
	"bytes"
	"os"
	"path/filepath"
	"regexp"
	"testing"

	"quorvel/core/protocol/commanddeserializer"
	"quorvel/internal/wiretest"
	"quorvel/sdk/core/commandtype"
)

// request builds a message for runtime 1 with connection type 7 whose values are texts.
func request(commandType byte, texts ...string) []byte {
	payload := make([]interface{}, len(texts))
	for i, text := range texts {
		payload[i] = text
	}
	return wiretest.Request(commandType, payload...)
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

// Process answers every message with an error or with a message that decodes to a Value
// command holding one value; it never panics.
func FuzzProcess(f *testing.F) {
	wiretest.AddVectorSeeds(f)
	f.Add(request(commandtype.InvokeStaticMethod, "Ping"))
	f.Add(request(commandtype.LoadLibrary, "/"))
	if plugin := os.Getenv("QUORVEL_SAMPLE_PLUGIN"); plugin != "" {
		f.Add(request(commandtype.LoadLibrary, plugin))
		f.Add(request(commandtype.InvokeStaticMethod, "Echo", "x"))
	}
	f.Fuzz(func(t *testing.T, message []byte) {
		response, err := (&Interpreter{}).Process(message)
		if err != nil {
			if response != nil {
				t.Fatalf("error %v with a response % x", err, response)
			}
			return
		}
		decoded, err := commanddeserializer.NewCommandDeserializer(response).Decode()
		if err != nil || decoded.CommandType != commandtype.Value || len(decoded.Payload) != 1 {
			t.Fatalf("request % x: response % x decodes to %v, %v", message, response, decoded, err)
		}
	})
}

// The receiver hands ProcessInto a C allocator, so a failed request must allocate
// nothing and a successful one exactly the response's length, once.
func TestProcessIntoAllocatesOnlyTheResponse(t *testing.T) {
	type processCase struct {
		name    string
		msg     []byte
		answers bool
	}
	cases := []processCase{
		{"load of a directory", request(commandtype.LoadLibrary, "/"), false},
		{"command type without a handler", request(3, "x"), false},
		{"message shorter than the header", request(1)[:10], false},
	}
	if plugin := os.Getenv("QUORVEL_SAMPLE_PLUGIN"); plugin != "" {
		cases = append(cases,
			processCase{"value answer", request(commandtype.LoadLibrary, plugin), true},
			processCase{"reference answer", request(commandtype.InvokeStaticMethod, "Echo", "x"), true})
	}
	for _, c := range cases {
		var lengths []int
		allocate := func(n int) []byte {
			lengths = append(lengths, n)
			return make([]byte, n)
		}
		response, err := (&Interpreter{}).ProcessInto(c.msg, allocate)
		if c.answers != (err == nil) {
			t.Errorf("%s: error %v", c.name, err)
		}
		if want := map[bool]int{true: 1, false: 0}[c.answers]; len(lengths) != want || (want == 1 && lengths[0] != len(response)) {
			t.Errorf("%s: allocated %v for a response of %d bytes", c.name, lengths, len(response))
		}
	}
}
