// Package typedeserializer turns the value bytes of one element into a value.
package typedeserializer

import (
	"encoding/binary"
	"errors"
	"math"

	"quorvel/sdk/core/stringencodingmode"
)

func wrongLength(function string) error {
	return errors.New("error in " + function + ". Wrong number of elements in byte array")
}

func Deserialize_bool(b []byte) (bool, error) {
	if len(b) != 1 {
		return false, wrongLength("Deserialize_bool")
	}
	switch b[0] {
	case 0:
		return false, nil
	case 1:
		return true, nil
	}
	return false, errors.New("error in Deserialize_bool")
}

func Deserialize_byte(b []byte) (uint8, error) {
	if len(b) != 1 {
		return 0, wrongLength("Deserialize_byte")
	}
	return b[0], nil
}

func Deserialize_char(b []byte) (int8, error) {
	if len(b) != 1 {
		return 0, wrongLength("Deserialize_char")
	}
	return int8(b[0]), nil
}

func Deserialize_int32(b []byte) (int32, error) {
	if len(b) != 4 {
		return 0, wrongLength("Deserialize_int32")
	}
	return int32(binary.LittleEndian.Uint32(b)), nil
}

func Deserialize_uint32(b []byte) (uint32, error) {
	if len(b) != 4 {
		return 0, wrongLength("Deserialize_uint32")
	}
	return binary.LittleEndian.Uint32(b), nil
}

func Deserialize_float32(b []byte) (float32, error) {
	if len(b) != 4 {
		return 0, wrongLength("Deserialize_float32")
	}
	return math.Float32frombits(binary.LittleEndian.Uint32(b)), nil
}

func Deserialize_int64(b []byte) (int64, error) {
	if len(b) != 8 {
		return 0, wrongLength("Deserialize_int64")
	}
	return int64(binary.LittleEndian.Uint64(b)), nil
}

func Deserialize_uint64(b []byte) (uint64, error) {
	if len(b) != 8 {
		return 0, wrongLength("Deserialize_uint64")
	}
	return binary.LittleEndian.Uint64(b), nil
}

func Deserialize_float64(b []byte) (float64, error) {
	if len(b) != 8 {
		return 0, wrongLength("Deserialize_float64")
	}
	return math.Float64frombits(binary.LittleEndian.Uint64(b)), nil
}

// Deserialize_string reads the bytes of a string element. Modes 0 and 1 are taken
// unchanged; no bytes at all is the empty string, which the encoder writes for "".
func Deserialize_string(stringEncodingMode uint8, b []byte) (string, error) {
	switch stringEncodingMode {
	case stringencodingmode.ASCII, stringencodingmode.UTF8:
		return string(b), nil
	case stringencodingmode.UTF16:
		return "", errors.New("stringEncodingMode.UTF16 not implemented")
	case stringencodingmode.UTF32:
		return "", errors.New("stringEncodingMode.UTF32 not implemented")
	}
	return "", errors.New("Deserialize_string argument out of range")
}
