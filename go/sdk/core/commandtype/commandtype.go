// Package commandtype holds the one-byte command type codes of the wire format.
package commandtype

const (
	Value              uint8 = 0
	LoadLibrary        uint8 = 1
	InvokeStaticMethod uint8 = 2
	GetType            uint8 = 6
	Exception          uint8 = 10
)
