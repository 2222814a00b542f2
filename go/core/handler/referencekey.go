package handler

import "github.com/google/uuid"

// ReferenceKeyLength is the length of a reference key: a random (version 4) UUID in its
// text form, 8-4-4-4-12 lower-case hexadecimal digits. A key answers a result that is
// not a plain value; the result itself is not kept, so nothing can be reached by it.
const ReferenceKeyLength = 36

// Keys are drawn from a buffered pool of random bytes rather than one read of the
// system's random source per key.
func init() {
	uuid.EnableRandPool()
}

// keyDigitsAt gives where the two digits of each UUID byte go in the text form; the
// hyphens sit at 8, 13, 18 and 23.
var keyDigitsAt = [16]uint8{0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34}

const hexDigits = "0123456789abcdef"

// putReferenceKey writes a new key into dst[:ReferenceKeyLength].
func putReferenceKey(dst []byte) error {
	id, err := uuid.NewRandom()
	if err != nil {
		return err
	}
	dst = dst[:ReferenceKeyLength]
	for i, b := range id {
		at := keyDigitsAt[i]
		dst[at], dst[at+1] = hexDigits[b>>4], hexDigits[b&0x0F]
	}
	dst[8], dst[13], dst[18], dst[23] = '-', '-', '-', '-'
	return nil
}
