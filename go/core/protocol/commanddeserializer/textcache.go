package commanddeserializer

// TextCache hands out texts that earlier messages held, already made values, instead of
// copying them out of each message anew: function names and paths repeat from request to
// request. Texts are immutable, so requests may share them. A cache serves one decoder at
// a time and holds a bounded number of short texts.
type TextCache struct {
	texts map[string]interface{}
}

const (
	maxCachedTexts      = 64
	maxCachedTextLength = 256
)

func NewTextCache() *TextCache {
	return &TextCache{texts: make(map[string]interface{}, maxCachedTexts)}
}

// text gives the text of b as a value, from the cache when it holds it.
func (c *TextCache) text(b []byte) interface{} {
	if value, ok := c.texts[string(b)]; ok {
		return value
	}
	text := string(b)
	var value interface{} = text
	if len(text) <= maxCachedTextLength {
		if len(c.texts) == maxCachedTexts {
			clear(c.texts)
		}
		c.texts[text] = value
	}
	return value
}
