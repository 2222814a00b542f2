// Package typeserializer turns one payload value into its wire element.
package typeserializer

import (
	"encoding/binary"
	"errors"
	"math"

	"quorvel/sdk/core/command"
	"quorvel/sdk/core/stringencodingmode"
	"quorvel/sdk/core/types"
)

// Serialize_primitive gives the element of one value that is not a nested command.
func Serialize_primitive(element interface{}) ([]byte, error) {
	switch v := element.(type) {
	case bool:
		return serialize_bool(v), nil
	case uint8:
		return []byte{types.Byte, 1, v}, nil
	case int8:
		return serialize_char(v), nil
	case string:
		return serialize_string(v), nil
	case int:
		// Only the low 32 bits of a platform-width integer travel.
		return serialize_int32(int32(v)), nil
	case int32:
		return serialize_int32(v), nil
	case int64:
		return serialize_int64(v), nil
	case float32:
		return serialize_float32(v), nil
	case float64:
		return serialize_float64(v), nil
	case uint32:
		return serialize_uint32(v), nil
	case uint64:
		return serialize_uint64(v), nil
	}
	return nil, errors.New("error in Serialize_primitive")
}

// Serialize_command gives the 7-byte header of a nested command; its values follow it.
func Serialize_command(cmd *command.Command) []byte {
	header := []byte{types.Command}
	header = append(header, Serialize_size(int32(len(cmd.Payload)))...)
	return append(header, cmd.TargetRuntime, cmd.CommandType)
}

// Serialize_size gives the 4 little-endian bytes of a length or count.
func Serialize_size(v int32) []byte {
	return binary.LittleEndian.AppendUint32(nil, uint32(v))
}

func serialize_bool(v bool) []byte {
	if v {
		return []byte{types.Bool, 1, 1}
	}
	return []byte{types.Bool, 1, 0}
}

func serialize_string(v string) []byte {
	element := []byte{types.String, stringencodingmode.UTF8}
	element = append(element, Serialize_size(int32(len(v)))...)
	return append(element, v...)
}

func serialize_char(v int8) []byte {
	return []byte{types.Char, 1, byte(v)}
}

func serialize_int32(v int32) []byte {
	return binary.LittleEndian.AppendUint32([]byte{types.Int32, 4}, uint32(v))
}

func serialize_int64(v int64) []byte {
	return binary.LittleEndian.AppendUint64([]byte{types.Int64, 8}, uint64(v))
}

func serialize_uint32(v uint32) []byte {
	return binary.LittleEndian.AppendUint32([]byte{types.UInt32, 4}, v)
}

func serialize_uint64(v uint64) []byte {
	return binary.LittleEndian.AppendUint64([]byte{types.UInt64, 8}, v)
}

func serialize_float32(v float32) []byte {
	return binary.LittleEndian.AppendUint32([]byte{types.Float, 4}, math.Float32bits(v))
}

func serialize_float64(v float64) []byte {
	return binary.LittleEndian.AppendUint64([]byte{types.Double, 8}, math.Float64bits(v))
}
