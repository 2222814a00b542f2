// Package runtimes holds the runtime identifiers and writer marks that the Go bridge uses.
package runtimes

const (
	// Go is the writer mark (header byte 9) of every message the Go bridge encodes.
	Go  uint8 = 1
	Cpp uint8 = 8
)
