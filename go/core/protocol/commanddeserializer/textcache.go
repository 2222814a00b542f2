package commanddeserializer

import "hash/maphash"

// TextCache hands out texts that earlier messages held, already made values, instead of
// copying them out of each message anew: function names and paths repeat from request to
// request. Texts are immutable, so requests may share them. A cache serves one decoder at
// a time and holds a bounded number of short texts: two in each bucket of a table indexed
// by the text's hash, a new text pushing out the older of its bucket.
type TextCache struct {
	seed    maphash.Seed
	buckets [maxCachedTexts / 2][2]cachedText // the newer text of a bucket first
}

type cachedText struct {
	text  string
	value interface{} // the text, made a value once; nil in an empty place
}

const (
	maxCachedTexts      = 64
	maxCachedTextLength = 256
)

func NewTextCache() *TextCache {
	return &TextCache{seed: maphash.MakeSeed()}
}

// text gives the text of b as a value, from the cache when it holds it.
func (c *TextCache) text(b []byte) interface{} {
	if len(b) > maxCachedTextLength {
		return string(b)
	}
	bucket := &c.buckets[maphash.Bytes(c.seed, b)%uint64(len(c.buckets))]
	for i := range bucket {
		if bucket[i].value != nil && bucket[i].text == string(b) {
			return bucket[i].value
		}
	}
	text := string(b)
	bucket[1], bucket[0] = bucket[0], cachedText{text, text}
	return bucket[0].value
}
