// Package stringencodingmode holds the byte that says how the bytes of a string value are read.
package stringencodingmode

const (
	ASCII uint8 = 0
	UTF8  uint8 = 1
	UTF16 uint8 = 2
	UTF32 uint8 = 3
)
