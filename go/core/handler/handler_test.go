package handler

import (
	"encoding/binary"
	"math/rand/v2"
	"os"
	"path/filepath"
	"regexp"
	"sync"
	"testing"

	"github.com/google/uuid"

	"quorvel/sdk/core/command"
	"quorvel/sdk/core/commandtype"
)

// samplePlugin gives the path of the sample plug-in built by CMake with this test's build
// flags; outside CTest the tests that need it are skipped.
func samplePlugin(t *testing.T) string {
	t.Helper()
	path := os.Getenv("QUORVEL_SAMPLE_PLUGIN")
	if path == "" {
		t.Skip("QUORVEL_SAMPLE_PLUGIN not set; run through ctest")
	}
	return path
}

func cmd(ct uint8, payload ...interface{}) *command.Command {
	return command.NewCommand(1, ct, &payload)
}

var uuidText = regexp.MustCompile(`^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$`)

func TestPayloadMismatch(t *testing.T) {
	cases := []struct {
		name string
		cmd  *command.Command
		want string
	}{
		{"load without value", cmd(commandtype.LoadLibrary), "loadLibrary payload parameters mismatch"},
		{"load with two values", cmd(commandtype.LoadLibrary, "a", "b"), "loadLibrary payload parameters mismatch"},
		{"get type with two values", cmd(commandtype.GetType, "a", "b"), "getType payload parameters mismatch"},
		{"get type without value", cmd(commandtype.GetType), "getType payload parameters mismatch"},
		{"invoke without values", cmd(commandtype.InvokeStaticMethod), "invokeStatciMethod payload parameters mismatch"},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			response, err := NewHandler().HandleCommand(c.cmd)
			if err == nil || err.Error() != c.want {
				t.Fatalf("error %v, want %q", err, c.want)
			}
			if !response.Equals(command.NewCommand(1, commandtype.Exception, nil)) {
				t.Errorf("response %v, want an empty Exception command", response)
			}
		})
	}
}

func TestFailedLoadEmptiesCurrentPlugin(t *testing.T) {
	if path := os.Getenv("QUORVEL_SAMPLE_PLUGIN"); path != "" {
		if _, err := NewHandler().HandleCommand(cmd(commandtype.LoadLibrary, path)); err != nil {
			t.Fatal(err)
		}
	}
	missing := filepath.Join(t.TempDir(), "missing.so")
	for _, ct := range []uint8{commandtype.LoadLibrary, commandtype.GetType} {
		_, err := NewHandler().HandleCommand(cmd(ct, missing))
		if err == nil || err.Error() != "error while loading plugin" {
			t.Fatalf("type %d: error %v", ct, err)
		}
	}
	_, err := NewHandler().HandleCommand(cmd(commandtype.InvokeStaticMethod, "Ping"))
	if err != errNoPlugin {
		t.Fatalf("invoke after failed load: error %v, want %v", err, errNoPlugin)
	}
}

func TestUnknownCommandTypeIsAnError(t *testing.T) {
	for _, ct := range []uint8{commandtype.Value, 3, 4, 5, 7, 8, 9, commandtype.Exception, 255} {
		if _, err := NewHandler().HandleCommand(cmd(ct, "x")); err == nil {
			t.Errorf("command type %d: no error", ct)
		}
	}
}

func TestLoadAndGetTypeAnswerTrue(t *testing.T) {
	path := samplePlugin(t)
	for _, ct := range []uint8{commandtype.LoadLibrary, commandtype.GetType} {
		response, err := NewHandler().HandleCommand(cmd(ct, path))
		if err != nil {
			t.Fatalf("type %d: %v", ct, err)
		}
		if !response.Equals(command.NewCommand(1, commandtype.Value, &[]interface{}{true})) {
			t.Errorf("type %d: response %v", ct, response)
		}
	}
}

func TestInvokeStaticMethod(t *testing.T) {
	loadSample(t)
	cases := []struct {
		name    string
		payload []interface{}
		want    []interface{}
	}{
		{"no arguments", []interface{}{"Ping"}, []interface{}{}},
		{"arguments as one list", []interface{}{"Echo", int32(1), "a"}, []interface{}{int32(1), "a"}},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			result, err := (&InvokeStaticMethodHandler{}).process(cmd(commandtype.InvokeStaticMethod, c.payload...))
			if err != nil {
				t.Fatal(err)
			}
			if !command.NewCommand(0, 0, &[]interface{}{result}).Equals(command.NewCommand(0, 0, &[]interface{}{c.want})) {
				t.Errorf("result %#v, want %#v", result, c.want)
			}
			response, err := NewHandler().HandleCommand(cmd(commandtype.InvokeStaticMethod, c.payload...))
			if err != nil {
				t.Fatal(err)
			}
			if len(response.Payload) != 1 || !uuidText.MatchString(response.Payload[0].(string)) {
				t.Errorf("response %v, want one UUID text", response)
			}
		})
	}
}

func TestInvokeStaticMethodFailures(t *testing.T) {
	loadSample(t)
	cases := []struct {
		name    string
		payload []interface{}
		want    string
	}{
		{"missing symbol", []interface{}{"Nope"}, `plugin: symbol Nope not found in plugin `},
		{"no-argument function given arguments", []interface{}{"Ping", int32(1)}, "symbol Ping is a func(), not a func([]interface {}) []interface {}"},
		{"list function given no arguments", []interface{}{"Echo"}, "symbol Echo is a func([]interface {}) []interface {}, not a func()"},
		{"panicking function", []interface{}{"Fail"}, "plugin function panicked: sampleplugin: Fail was called"},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			_, err := NewHandler().HandleCommand(cmd(commandtype.InvokeStaticMethod, c.payload...))
			if err == nil || !regexp.MustCompile("^"+regexp.QuoteMeta(c.want)).MatchString(err.Error()) {
				t.Errorf("error %v, want %q", err, c.want)
			}
		})
	}
}

func loadSample(t *testing.T) {
	t.Helper()
	if _, err := NewHandler().HandleCommand(cmd(commandtype.LoadLibrary, samplePlugin(t))); err != nil {
		t.Fatal(err)
	}
}

// A leading nested command runs on the enclosing command's handler and is replaced by
// a one-element list of its result; values after the first plain value are left alone.
func TestNestedCommands(t *testing.T) {
	path := samplePlugin(t)
	nestedLoad := cmd(commandtype.GetType, path)
	outer := cmd(commandtype.InvokeStaticMethod, cmd(commandtype.LoadLibrary, "ignored type"), "Echo")
	outer.Payload[0] = nestedLoad
	// The nested GetType command goes to the InvokeStaticMethod handler, which looks up
	// the symbol named by the path and fails.
	if _, err := NewHandler().HandleCommand(outer); err == nil {
		t.Fatal("nested command did not run on the enclosing handler")
	}

	loadSample(t)
	nestedInvoke := cmd(commandtype.GetType, "Echo", int32(7))
	outer = cmd(commandtype.InvokeStaticMethod, "Echo", nestedInvoke)
	result, err := (&AbstractCommandHandler{CmdHandler: &InvokeStaticMethodHandler{}}).HandleCmd(outer)
	if err != nil {
		t.Fatal(err)
	}
	if got := result.([]interface{}); len(got) != 1 || got[0] != nestedInvoke {
		t.Errorf("a nested command after a plain value was resolved: %v", got)
	}

	outer = cmd(commandtype.InvokeStaticMethod, nestedInvoke, "tail")
	if err := (&AbstractCommandHandler{}).iterate(outer); err != nil {
		t.Fatal(err)
	}
	want := []interface{}{&[]interface{}{[]interface{}{int32(7)}}, "tail"}
	if !command.NewCommand(0, 0, &outer.Payload).Equals(command.NewCommand(0, 0, &want)) {
		t.Errorf("leading nested command resolved to %v, want %v", outer.Payload, want)
	}
}

func TestResultKinds(t *testing.T) {
	for _, v := range []interface{}{true, uint8(1), int64(1), int32(1), int8(1), "text"} {
		if !isValueKind(v) {
			t.Errorf("%T answered as a reference", v)
		}
	}
	for _, v := range []interface{}{float32(1), float64(1), uint32(1), uint64(1), []interface{}{}, nil} {
		if isValueKind(v) {
			t.Errorf("%T answered as a value", v)
		}
	}
}

func TestReferenceKeysAreNewVersion4UUIDs(t *testing.T) {
	// Several sources, as concurrent requests have: each must be keyed on its own.
	seen := map[string]bool{}
	for source := 0; source < 3; source++ {
		keys := newKeySource()
		for i := 0; i < 3; i++ {
			var key [ReferenceKeyLength]byte
			putReferenceKey(keys, key[:])
			if !uuidText.Match(key[:]) || seen[string(key[:])] {
				t.Errorf("key %q is not a new version 4 UUID text", key)
			}
			seen[string(key[:])] = true
		}
	}
}

// A key is the standard text of the UUID made from the source's next two words, with the
// version and variant bits set: every digit in its place.
func TestReferenceKeyIsTheTextOfItsUUID(t *testing.T) {
	seed := [32]byte{7}
	keys, words := rand.NewChaCha8(seed), rand.NewChaCha8(seed)
	for i := 0; i < 1000; i++ {
		var key [ReferenceKeyLength]byte
		putReferenceKey(keys, key[:])
		var id uuid.UUID
		binary.BigEndian.PutUint64(id[:8], words.Uint64())
		binary.BigEndian.PutUint64(id[8:], words.Uint64())
		id[6] = id[6]&0x0F | 0x40
		id[8] = id[8]&0x3F | 0x80
		if string(key[:]) != id.String() {
			t.Fatalf("key %q for UUID %s", key, id)
		}
	}
}

// Requests on several goroutines replace and read the current plug-in at once; run with -race.
func TestConcurrentRequests(t *testing.T) {
	path := samplePlugin(t)
	var wg sync.WaitGroup
	for g := 0; g < 4; g++ {
		wg.Add(1)
		go func() {
			defer wg.Done()
			for i := 0; i < 50; i++ {
				if _, err := NewHandler().HandleCommand(cmd(commandtype.LoadLibrary, path)); err != nil {
					t.Error(err)
					return
				}
				if _, err := NewHandler().HandleCommand(cmd(commandtype.InvokeStaticMethod, "Ping")); err != nil {
					t.Error(err)
					return
				}
			}
		}()
	}
	wg.Wait()
}
