package typedeserializer

import (
	"math"
	"testing"
)

func TestValueFunctionsCheckTheirByteCount(t *testing.T) {
	calls := map[string]func([]byte) error{
		"Deserialize_bool":    func(b []byte) error { _, err := Deserialize_bool(b); return err },
		"Deserialize_byte":    func(b []byte) error { _, err := Deserialize_byte(b); return err },
		"Deserialize_char":    func(b []byte) error { _, err := Deserialize_char(b); return err },
		"Deserialize_int32":   func(b []byte) error { _, err := Deserialize_int32(b); return err },
		"Deserialize_uint32":  func(b []byte) error { _, err := Deserialize_uint32(b); return err },
		"Deserialize_float32": func(b []byte) error { _, err := Deserialize_float32(b); return err },
		"Deserialize_int64":   func(b []byte) error { _, err := Deserialize_int64(b); return err },
		"Deserialize_uint64":  func(b []byte) error { _, err := Deserialize_uint64(b); return err },
		"Deserialize_float64": func(b []byte) error { _, err := Deserialize_float64(b); return err },
	}
	sizes := map[string]int{"Deserialize_bool": 1, "Deserialize_byte": 1, "Deserialize_char": 1,
		"Deserialize_int32": 4, "Deserialize_uint32": 4, "Deserialize_float32": 4,
		"Deserialize_int64": 8, "Deserialize_uint64": 8, "Deserialize_float64": 8}
	for name, call := range calls {
		want := "error in " + name + ". Wrong number of elements in byte array"
		for _, n := range []int{0, sizes[name] - 1, sizes[name] + 1} {
			if err := call(make([]byte, n)); err == nil || err.Error() != want {
				t.Errorf("%s of %d bytes: %v", name, n, err)
			}
		}
		if err := call(make([]byte, sizes[name])); err != nil {
			t.Errorf("%s of %d bytes: %v", name, sizes[name], err)
		}
	}
}

func TestValues(t *testing.T) {
	if v, err := Deserialize_bool([]byte{2}); err == nil || err.Error() != "error in Deserialize_bool" {
		t.Errorf("bool 2: %v %v", v, err)
	}
	if v, _ := Deserialize_bool([]byte{1}); !v {
		t.Error("bool 1 is false")
	}
	if v, _ := Deserialize_char([]byte{0xFF}); v != -1 {
		t.Errorf("char FF = %d", v)
	}
	if v, _ := Deserialize_int32([]byte{0xFE, 0xFF, 0xFF, 0xFF}); v != -2 {
		t.Errorf("int32 = %d", v)
	}
	if v, _ := Deserialize_uint64([]byte{1, 0, 0, 0, 0, 0, 0, 0x80}); v != 0x8000000000000001 {
		t.Errorf("uint64 = %x", v)
	}
	if v, _ := Deserialize_float32([]byte{0x01, 0x00, 0xC0, 0x7F}); math.Float32bits(v) != 0x7FC00001 {
		t.Errorf("NaN payload lost: %x", math.Float32bits(v))
	}
	if v, _ := Deserialize_float64([]byte{0, 0, 0, 0, 0, 0, 0, 0x80}); !math.Signbit(v) || v != 0 {
		t.Errorf("negative zero lost: %v", v)
	}
}

func TestDeserializeString(t *testing.T) {
	cases := []struct {
		mode    uint8
		bytes   []byte
		want    string
		wantErr string
	}{
		{0, []byte("ab"), "ab", ""},
		{1, []byte("\xe2\x82\xac"), "€", ""},
		{1, nil, "", ""},
		{0, nil, "", ""},
		{2, []byte{'A', 0}, "", "stringEncodingMode.UTF16 not implemented"},
		{3, []byte{'A', 0, 0, 0}, "", "stringEncodingMode.UTF32 not implemented"},
		{4, []byte("a"), "", "Deserialize_string argument out of range"},
		{255, nil, "", "Deserialize_string argument out of range"},
	}
	for _, c := range cases {
		got, err := Deserialize_string(c.mode, c.bytes)
		if got != c.want || (err == nil) != (c.wantErr == "") || (err != nil && err.Error() != c.wantErr) {
			t.Errorf("mode %d % X: got %q, %v", c.mode, c.bytes, got, err)
		}
	}
}
