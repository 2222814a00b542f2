package handler

import (
	"encoding/hex"

	"github.com/google/uuid"
)

// ReferenceKeyLength is the length of a reference key: a random (version 4) UUID in its
// text form, 8-4-4-4-12 lower-case hexadecimal digits. A key answers a result that is
// not a plain value; the result itself is not kept, so nothing can be reached by it.
const ReferenceKeyLength = 36

// Keys are drawn from a buffered pool of random bytes rather than one read of the
// system's random source per key.
func init() {
	uuid.EnableRandPool()
}

// putReferenceKey writes a new key into dst[:ReferenceKeyLength].
func putReferenceKey(dst []byte) error {
	id, err := uuid.NewRandom()
	if err != nil {
		return err
	}
	at := 0
	for i, group := range [][]byte{id[0:4], id[4:6], id[6:8], id[8:10], id[10:16]} {
		if i > 0 {
			dst[at] = '-'
			at++
		}
		at += hex.Encode(dst[at:], group)
	}
	return nil
}
