// Package types holds the value type tags, the first byte of every encoded value.
package types

const (
	Command uint8 = 0
	String  uint8 = 1
	Int32   uint8 = 2
	Bool    uint8 = 3
	Float   uint8 = 4
	Byte    uint8 = 5
	Char    uint8 = 6
	Int64   uint8 = 7
	Double  uint8 = 8
	UInt64  uint8 = 9
	UInt32  uint8 = 10
)
