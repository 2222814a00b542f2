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

// putReferenceKey writes a new key into dst[:ReferenceKeyLength].
func putReferenceKey(source *rand.ChaCha8, dst []byte) {
	var id uuid.UUID
	binary.BigEndian.PutUint64(id[:8], source.Uint64()&^0xF000|0x4000)       // version 4
	binary.BigEndian.PutUint64(id[8:], source.Uint64()&^(0xC0<<56)|0x80<<56) // RFC 4122 variant
	dst = dst[:ReferenceKeyLength]
	binary.BigEndian.PutUint64(dst[0:], hexDigits(id[0:4]))
	dst[8] = '-'
	digits := hexDigits(id[4:8])
	binary.BigEndian.PutUint32(dst[9:], uint32(digits>>32))
	dst[13] = '-'
	binary.BigEndian.PutUint32(dst[14:], uint32(digits))
	dst[18] = '-'
	digits = hexDigits(id[8:12])
	binary.BigEndian.PutUint32(dst[19:], uint32(digits>>32))
	dst[23] = '-'
	binary.BigEndian.PutUint32(dst[24:], uint32(digits))
	binary.BigEndian.PutUint64(dst[28:], hexDigits(id[12:16]))
}

// hexDigits gives the eight lower-case hexadecimal digits of four bytes as one word, the
// first digit in its most significant byte. All eight are made at once, without a table.
func hexDigits(b []byte) uint64 {
	x := uint64(binary.BigEndian.Uint32(b))
	// Spread the nibbles one to a byte, the lowest nibble into the lowest byte.
	x = (x | x<<16) & 0x0000FFFF0000FFFF
	x = (x | x<<8) & 0x00FF00FF00FF00FF
	x = (x | x<<4) & 0x0F0F0F0F0F0F0F0F
	// A byte of 10 or more carries into its bit 4 once 6 is added: those become letters.
	letters := (x + 0x0606060606060606) >> 4 & 0x0101010101010101
	return x + 0x3030303030303030 + letters*('a'-'0'-10)
}
