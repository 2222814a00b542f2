// Package wire describes the layout of a message: the header, the element headers and
// the sizes of the fixed-size kinds. The codec reads and writes messages from these
// figures only, so a change of the format is made here.
package wire

import "quorvel/sdk/core/types"

// Header bytes, from the start of every message.
const (
	TargetRuntimeOffset  = 0
	RuntimeVersionOffset = 1
	ConnectionTypeOffset = 2
	AddressOffset        = 3 // four IPv4 octets
	PortOffset           = 7 // two bytes, little-endian
	WriterMarkOffset     = 9
	CommandTypeOffset    = 10
	HeaderLength         = 11
)

// Element headers. Every element starts with its type tag. A fixed-size element then
// holds its size byte and the value; a string its encoding mode and a 4-byte length;
// a nested command a 4-byte value count, its runtime and its command type.
const (
	FixedHeaderLength          = 2
	StringHeaderLength         = 6
	StringModeOffset           = 1
	StringLengthOffset         = 2
	CommandHeaderLength        = 7
	CommandCountOffset         = 1
	CommandRuntimeOffset       = 5
	CommandTypeInElementOffset = 6
	SizeFieldLength            = 4
)

// MaxNestingDepth bounds how deeply nested commands may be stacked, so that no message
// and no command tree can exhaust a goroutine stack (a fatal error, not a panic).
const MaxNestingDepth = 1000

// FixedSize gives the value size of each fixed-size kind, and false for the others.
func FixedSize(tag uint8) (int, bool) {
	switch tag {
	case types.Bool, types.Byte, types.Char:
		return 1, true
	case types.Int32, types.UInt32, types.Float:
		return 4, true
	case types.Int64, types.UInt64, types.Double:
		return 8, true
	}
	return 0, false
}
