package typeserializer

import (
	"bytes"
	"math"
	"testing"

	"quorvel/sdk/core/command"
)

func TestSerializePrimitive(t *testing.T) {
	cases := []struct {
		value interface{}
		want  []byte
	}{
		{true, []byte{3, 1, 1}},
		{false, []byte{3, 1, 0}},
		{uint8(255), []byte{5, 1, 0xFF}},
		{int8(-1), []byte{6, 1, 0xFF}},
		{"ab", []byte{1, 1, 2, 0, 0, 0, 'a', 'b'}},
		{"", []byte{1, 1, 0, 0, 0, 0}},
		{int32(-1), []byte{2, 4, 0xFF, 0xFF, 0xFF, 0xFF}},
		{int(4294967297), []byte{2, 4, 1, 0, 0, 0}},
		{int64(-1), []byte{7, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
		{uint32(0x01020304), []byte{10, 4, 4, 3, 2, 1}},
		{uint64(1), []byte{9, 8, 1, 0, 0, 0, 0, 0, 0, 0}},
		{math.Float32frombits(0x7FC00001), []byte{4, 4, 0x01, 0x00, 0xC0, 0x7F}},
		{1.0, []byte{8, 8, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
	}
	for _, c := range cases {
		got, err := Serialize_primitive(c.value)
		if err != nil || !bytes.Equal(got, c.want) {
			t.Errorf("%T %v: got % X, %v; want % X", c.value, c.value, got, err, c.want)
		}
	}
}

func TestSerializePrimitiveRefusesOtherKinds(t *testing.T) {
	for _, v := range []interface{}{uint16(1), int16(1), uint(1), nil, []interface{}{}, command.NewCommand(1, 0, nil)} {
		if got, err := Serialize_primitive(v); err == nil || err.Error() != "error in Serialize_primitive" || got != nil {
			t.Errorf("%T: got % X, %v", v, got, err)
		}
	}
}

func TestSerializeCommandWritesOnlyTheHeader(t *testing.T) {
	nested := command.NewCommand(8, 6, &[]interface{}{"ab", int32(1)})
	if got := Serialize_command(nested); !bytes.Equal(got, []byte{0, 2, 0, 0, 0, 8, 6}) {
		t.Errorf("got % X", got)
	}
}
