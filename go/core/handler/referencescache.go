package handler

import "github.com/google/uuid"

// ReferencesCache keeps results that are not plain values under a UUID text.
type ReferencesCache struct {
	referencesCacheDict map[string]interface{}
}

func NewReferenceCache() *ReferencesCache {
	return &ReferencesCache{referencesCacheDict: map[string]interface{}{}}
}

// CacheReference stores reference under a new random (version 4) UUID text and gives it.
func (r *ReferencesCache) CacheReference(reference interface{}) string {
	key := uuid.NewString()
	r.referencesCacheDict[key] = reference
	return key
}
