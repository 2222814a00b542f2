package commanddeserializer

import (
	"bytes"
	"fmt"
	"hash/maphash"
	"testing"

	"quorvel/core/protocol/commandserializer"
	"quorvel/core/protocol/wire"
	"quorvel/internal/wiretest"
	"quorvel/sdk/core/command"
	"quorvel/sdk/core/connectiondata"
)

var header = []byte{8, 0, 0, 0, 0, 0, 0, 0, 0, 8, 1}

func message(elements ...byte) []byte {
	return append(append([]byte{}, header...), elements...)
}

func list(values ...interface{}) *[]interface{} { return &values }

// The 29-byte example: a nested command (8, 6, {"ab"}) followed by the byte 255.
var example = message(0, 1, 0, 0, 0, 8, 6, 1, 0, 2, 0, 0, 0, 'a', 'b', 5, 1, 0xFF)

func TestDecode(t *testing.T) {
	cases := []struct {
		name string
		msg  []byte
		want *command.Command
	}{
		{"example", example, command.NewCommand(8, 1, list(command.NewCommand(8, 6, list("ab")), uint8(255)))},
		{"header only", []byte{3, 9, 9, 9, 9, 9, 9, 9, 9, 9, 6}, command.NewCommand(3, 6, nil)},
		{"values in order", message(2, 4, 1, 0, 0, 0, 2, 4, 2, 0, 0, 0), command.NewCommand(8, 1, list(int32(1), int32(2)))},
		{"empty nested command then a value", message(0, 0, 0, 0, 0, 1, 2, 3, 1, 1), command.NewCommand(8, 1, list(command.NewCommand(1, 2, nil), true))},
		{"empty string", message(1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 'x'), command.NewCommand(8, 1, list("", "x"))},
		{"every fixed-size kind", message(
			3, 1, 0, 4, 4, 0, 0, 0x80, 0x3F, 5, 1, 7, 6, 1, 0xFF, 7, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
			8, 8, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 9, 8, 2, 0, 0, 0, 0, 0, 0, 0, 10, 4, 3, 0, 0, 0),
			command.NewCommand(8, 1, list(false, float32(1), uint8(7), int8(-1), int64(-1), 1.0, uint64(2), uint32(3)))},
	}
	for _, c := range cases {
		got, err := NewCommandDeserializer(c.msg).Decode()
		if err != nil || !got.Equals(c.want) {
			t.Errorf("%s: got %v, %v; want %v", c.name, got, err, c.want)
		}
	}
}

func TestDecodeErrors(t *testing.T) {
	cases := []struct {
		name string
		msg  []byte
		want string
	}{
		{"bool with size byte 4", message(3, 4, 1, 0, 0, 0), "error in Deserialize_bool. Wrong number of elements in byte array"},
		{"bool with size byte 2", message(3, 2, 1, 1), "error in Deserialize_bool. Wrong number of elements in byte array"},
		{"bool byte 2", message(3, 1, 2), "error in Deserialize_bool"},
		{"int32 with size byte 8", message(2, 8, 0, 0, 0, 0, 0, 0, 0, 0), "error in Deserialize_int32. Wrong number of elements in byte array"},
		{"tag 11", message(11, 1, 0), "error in commandDeserializer readObject. Type not supported"},
		{"UTF-16 string", message(1, 2, 2, 0, 0, 0, 'A', 0), "stringEncodingMode.UTF16 not implemented"},
		{"UTF-32 string", message(1, 3, 4, 0, 0, 0, 'A', 0, 0, 0), "stringEncodingMode.UTF32 not implemented"},
		{"string mode 9", message(1, 9, 1, 0, 0, 0, 'A'), "Deserialize_string argument out of range"},
		{"shorter than the header", header[:10], errShortMessage.Error()},
		{"empty message", nil, errShortMessage.Error()},
		{"string longer than the message", message(1, 1, 5, 0, 0, 0, 'a'), errBeyondEnd.Error()},
		{"string length past the end", message(1, 1, 0xFF, 0xFF, 0xFF, 0x7F, 'a'), errBeyondEnd.Error()},
		{"negative string length", message(1, 1, 0xFF, 0xFF, 0xFF, 0xFF), errNegativeLen.Error()},
		{"value cut short", message(7, 8, 1, 2), errBeyondEnd.Error()},
		{"size byte only", message(2), errBeyondEnd.Error()},
		{"count past the end", message(0, 2, 0, 0, 0, 1, 2, 3, 1, 1), errBeyondEnd.Error()},
		{"huge count", message(0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2), errBeyondEnd.Error()},
		{"negative count", message(0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2), errNegativeCnt.Error()},
	}
	for _, c := range cases {
		got, err := NewCommandDeserializer(c.msg).Decode()
		if err == nil || err.Error() != c.want || got != nil {
			t.Errorf("%s: got %v, %v; want %q", c.name, got, err, c.want)
		}
	}
}

func TestNestingDepthIsBounded(t *testing.T) {
	nest := func(depth int) []byte {
		msg := message()
		for i := 0; i < depth; i++ {
			count := byte(1)
			if i == depth-1 {
				count = 0
			}
			msg = append(msg, 0, count, 0, 0, 0, 1, 2)
		}
		return msg
	}
	if _, err := NewCommandDeserializer(nest(wire.MaxNestingDepth)).Decode(); err != nil {
		t.Errorf("depth %d: %v", wire.MaxNestingDepth, err)
	}
	if _, err := NewCommandDeserializer(nest(wire.MaxNestingDepth + 1)).Decode(); err != errTooDeep {
		t.Errorf("depth %d: %v", wire.MaxNestingDepth+1, err)
	}
}

func TestEveryCutOfAValidMessageFails(t *testing.T) {
	for n := 0; n < len(example); n++ {
		if n == 11 || n == 26 { // element boundaries of the root payload
			continue
		}
		if _, err := NewCommandDeserializer(example[:n]).Decode(); err == nil {
			t.Errorf("message cut to %d bytes decoded", n)
		}
	}
}

func TestDecodeLeavesTheMessageAlone(t *testing.T) {
	msg := append([]byte{}, example...)
	if _, err := NewCommandDeserializer(msg).Decode(); err != nil {
		t.Fatal(err)
	}
	if !bytes.Equal(msg, example) {
		t.Error("message changed")
	}
}

// decodesAlike tells whether decoding msg into a reused root with a shared text cache
// gives what a fresh Decode gives. Commands are compared by their encoding, which tells
// every kind and bit apart (NaN included).
func decodesAlike(msg []byte, root *command.Command, texts *TextCache) (bool, string) {
	want, wantErr := NewCommandDeserializer(msg).Decode()
	err := NewCommandDeserializer(msg).DecodeInto(root, texts)
	if wantErr != nil || err != nil {
		return fmt.Sprint(err) == fmt.Sprint(wantErr), fmt.Sprintf("error %v, want %v", err, wantErr)
	}
	encode := commandserializer.NewCommandSerializer().Encode
	got, gotErr := encode(root, 0, connectiondata.ConnectionData{}, 0)
	wantBytes, wantErr := encode(want, 0, connectiondata.ConnectionData{}, 0)
	return gotErr == nil && wantErr == nil && bytes.Equal(got, wantBytes), fmt.Sprintf("got %v, want %v", root, want)
}

// Requests reuse one root command and one text cache; nothing of an earlier message may
// show in a later one, and a cached text must be the very text of its message.
func TestDecodeIntoAReusedRootAndTextCache(t *testing.T) {
	messages := [][]byte{
		message(1, 1, 4, 0, 0, 0, 'P', 'i', 'n', 'g', 1, 1, 1, 0, 0, 0, 'x', 2, 4, 1, 0, 0, 0),
		message(1, 1, 4, 0, 0, 0, 'P', 'i', 'n', 'g'),            // fewer values, a cached text
		message(1, 0, 4, 0, 0, 0, 'P', 'i', 'n', 'g'),            // the same bytes in ASCII mode
		message(1, 1, 4, 0, 0, 0, 'P', 'i', 'n', 'G'),            // one byte apart
		message(1, 1, 0, 0, 0, 0),                                // the empty text
		message(1, 2, 2, 0, 0, 0, 'P', 0),                        // UTF-16 is refused, cached or not
		message(1, 1, 4, 0, 0, 0, 'P', 'i', 'n'),                 // cut short
		example,                                                  // a text inside a nested command
		message(0, 1, 0, 0, 0, 8, 6, 1, 0, 2, 0, 0, 0, 'a', 'b'), // and again
		header,
	}
	if vectors, err := wiretest.VectorMessages(); err == nil {
		messages = append(messages, vectors...)
	} else {
		t.Error(err)
	}
	root, texts := &command.Command{}, NewTextCache()
	for round := 0; round < 2; round++ {
		for i, msg := range messages {
			if alike, detail := decodesAlike(msg, root, texts); !alike {
				t.Errorf("round %d, message %d (% x): %s", round, i, msg, detail)
			}
		}
	}
}

// A short text is kept, so that it comes back without an allocation, even beside another
// text of its bucket; a long one is not; texts pushed out by newer ones still come back right.
func TestTextCache(t *testing.T) {
	texts := NewTextCache()
	for i := 0; i < 3*maxCachedTexts; i++ {
		text := fmt.Sprint("name", i)
		if got := texts.text([]byte(text)); got != text {
			t.Fatalf("text %d: got %q", i, got)
		}
	}
	bucketOf := func(text []byte) uint64 {
		return maphash.Bytes(texts.seed, text) % uint64(len(texts.buckets))
	}
	first, second := []byte("Ping"), []byte(nil)
	for i := 0; second == nil; i++ {
		if text := []byte(fmt.Sprint("Echo", i)); bucketOf(text) == bucketOf(first) {
			second = text
		}
	}
	allocations := testing.AllocsPerRun(10, func() {
		if texts.text(first) != "Ping" || texts.text(second) != string(second) {
			t.Fatal("a cached text changed")
		}
	})
	if allocations != 0 {
		t.Errorf("two cached texts of one bucket: %v allocations", allocations)
	}
	long := bytes.Repeat([]byte{'a'}, maxCachedTextLength+1)
	texts.text(long)
	for _, bucket := range texts.buckets {
		for _, cached := range bucket {
			if len(cached.text) > maxCachedTextLength {
				t.Errorf("a text of %d bytes is cached", len(cached.text))
			}
		}
	}
}

// FuzzDecode: whatever the bytes, Decode gives a command or an error, never a panic, and
// decoding into a reused root with a shared text cache gives the same.
func FuzzDecode(f *testing.F) {
	f.Add(example)
	f.Add(message(1, 1, 0xFF, 0xFF, 0xFF, 0xFF))
	f.Add(message(0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2))
	root, texts := &command.Command{}, NewTextCache()
	f.Fuzz(func(t *testing.T, msg []byte) {
		cmd, err := NewCommandDeserializer(msg).Decode()
		if (cmd == nil) == (err == nil) {
			t.Fatalf("got %v and %v", cmd, err)
		}
		if alike, detail := decodesAlike(msg, root, texts); !alike {
			t.Fatal(detail)
		}
	})
}
