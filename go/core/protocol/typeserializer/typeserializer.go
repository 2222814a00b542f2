// Package typeserializer turns one payload value into its wire element. Elements are
// written in place: ElementLength sizes the buffer, the Put functions fill it.
package typeserializer

import (
	"encoding/binary"
	"errors"
	"math"

	"quorvel/core/protocol/wire"
	"quorvel/sdk/core/command"
	"quorvel/sdk/core/stringencodingmode"
	"quorvel/sdk/core/types"
)

var errUnsupported = errors.New("error in Serialize_primitive")

// Serialize_primitive gives the element of one value that is not a nested command.
func Serialize_primitive(element interface{}) ([]byte, error) {
	n, err := ElementLength(element)
	if err != nil {
		return nil, err
	}
	b := make([]byte, n)
	PutPrimitive(b, element)
	return b, nil
}

// Serialize_command gives the 7-byte header of a nested command; its values follow it.
func Serialize_command(cmd *command.Command) []byte {
	b := make([]byte, wire.CommandHeaderLength)
	PutCommandHeader(b, cmd)
	return b
}

// Serialize_size gives the 4 little-endian bytes of a length or count.
func Serialize_size(v int32) []byte {
	return binary.LittleEndian.AppendUint32(nil, uint32(v))
}

// ElementLength gives the length of the element of a value that is not a nested
// command, or an error for a kind that has no element.
func ElementLength(element interface{}) (int, error) {
	if s, ok := element.(string); ok {
		return wire.StringHeaderLength + len(s), nil
	}
	tag, ok := fixedTag(element)
	if !ok {
		return 0, errUnsupported
	}
	size, _ := wire.FixedSize(tag)
	return wire.FixedHeaderLength + size, nil
}

func fixedTag(element interface{}) (uint8, bool) {
	switch element.(type) {
	case bool:
		return types.Bool, true
	case uint8:
		return types.Byte, true
	case int8:
		return types.Char, true
	case int, int32:
		// Only the low 32 bits of a platform-width integer travel.
		return types.Int32, true
	case int64:
		return types.Int64, true
	case float32:
		return types.Float, true
	case float64:
		return types.Double, true
	case uint32:
		return types.UInt32, true
	case uint64:
		return types.UInt64, true
	}
	return 0, false
}

// PutPrimitive writes the element of element at the start of dst, which must hold
// ElementLength(element) bytes, and gives the number of bytes written.
func PutPrimitive(dst []byte, element interface{}) int {
	if s, ok := element.(string); ok {
		return PutString(dst, s)
	}
	tag, ok := fixedTag(element)
	if !ok {
		return 0
	}
	size, _ := wire.FixedSize(tag)
	dst[0], dst[1] = tag, byte(size)
	value := dst[wire.FixedHeaderLength:]
	le := binary.LittleEndian
	switch v := element.(type) {
	case bool:
		value[0] = 0
		if v {
			value[0] = 1
		}
	case uint8:
		value[0] = v
	case int8:
		value[0] = byte(v)
	case int:
		le.PutUint32(value, uint32(v))
	case int32:
		le.PutUint32(value, uint32(v))
	case int64:
		le.PutUint64(value, uint64(v))
	case float32:
		le.PutUint32(value, math.Float32bits(v))
	case float64:
		le.PutUint64(value, math.Float64bits(v))
	case uint32:
		le.PutUint32(value, v)
	case uint64:
		le.PutUint64(value, v)
	}
	return wire.FixedHeaderLength + size
}

// PutString writes a UTF-8 string element of s.
func PutString(dst []byte, s string) int {
	n := PutStringHeader(dst, len(s))
	return n + copy(dst[n:], s)
}

// PutStringHeader writes the header of a UTF-8 string element of length bytes; the
// caller writes the bytes after it.
func PutStringHeader(dst []byte, length int) int {
	dst[0], dst[wire.StringModeOffset] = types.String, stringencodingmode.UTF8
	binary.LittleEndian.PutUint32(dst[wire.StringLengthOffset:], uint32(int32(length)))
	return wire.StringHeaderLength
}

// PutCommandHeader writes the header of a nested command element; its values follow it.
func PutCommandHeader(dst []byte, cmd *command.Command) int {
	dst[0] = types.Command
	binary.LittleEndian.PutUint32(dst[wire.CommandCountOffset:], uint32(int32(len(cmd.Payload))))
	dst[wire.CommandRuntimeOffset], dst[wire.CommandTypeInElementOffset] = cmd.TargetRuntime, cmd.CommandType
	return wire.CommandHeaderLength
}
