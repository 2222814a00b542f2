package handler

import (
	cryptorand "crypto/rand"
	"encoding/binary"
	"math/rand/v2"

	"github.com/google/uuid"
)

// ReferenceKeyLength is the length of a reference key: a random (version 4) UUID in its
// text form, 8-4-4-4-12 lower-case hexadecimal digits. A key answers a result that is
// not a plain value; the result itself is not kept, so nothing can be reached by it.
const ReferenceKeyLength = 36

// newKeySource gives a ChaCha8 generator, which is cryptographically strong, keyed from
// the system's random source: keys then need no system call and no process-wide lock.
func newKeySource() *rand.ChaCha8 {
	var seed [32]byte
	cryptorand.Read(seed[:]) // never fails: the process ends if the system has no randomness
	return rand.NewChaCha8(seed)
}

// keyDigitsAt gives where the two digits of each UUID byte go in the text form; the
// hyphens sit at 8, 13, 18 and 23.
var keyDigitsAt = [16]uint8{0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34}

const hexDigits = "0123456789abcdef"

// newRandomUUID gives a version 4 UUID: 122 random bits, the version and the variant.
func newRandomUUID(source *rand.ChaCha8) uuid.UUID {
	var id uuid.UUID
	binary.LittleEndian.PutUint64(id[:8], source.Uint64())
	binary.LittleEndian.PutUint64(id[8:], source.Uint64())
	id[6] = id[6]&0x0F | 0x40 // version 4
	id[8] = id[8]&0x3F | 0x80 // RFC 4122 variant
	return id
}

// putReferenceKey writes a new key into dst[:ReferenceKeyLength].
func putReferenceKey(source *rand.ChaCha8, dst []byte) {
	id := newRandomUUID(source)
	dst = dst[:ReferenceKeyLength]
	for i, b := range id {
		at := keyDigitsAt[i]
		dst[at], dst[at+1] = hexDigits[b>>4], hexDigits[b&0x0F]
	}
	dst[8], dst[13], dst[18], dst[23] = '-', '-', '-', '-'
}
