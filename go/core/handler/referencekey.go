package handler

import (
	cryptorand "crypto/rand"
	"encoding/binary"
	"encoding/hex"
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

// putReferenceKey writes a new key into dst[:ReferenceKeyLength].
func putReferenceKey(source *rand.ChaCha8, dst []byte) {
	var id uuid.UUID
	binary.BigEndian.PutUint64(id[:8], source.Uint64()&^0xF000|0x4000)       // version 4
	binary.BigEndian.PutUint64(id[8:], source.Uint64()&^(0xC0<<56)|0x80<<56) // RFC 4122 variant
	var digits [32]byte
	hex.Encode(digits[:], id[:])
	dst = dst[:ReferenceKeyLength]
	copy(dst[0:8], digits[0:8])
	dst[8] = '-'
	copy(dst[9:13], digits[8:12])
	dst[13] = '-'
	copy(dst[14:18], digits[12:16])
	dst[18] = '-'
	copy(dst[19:23], digits[16:20])
	dst[23] = '-'
	copy(dst[24:], digits[20:])
}
