package protocol_test

import (
	"bytes"
	"net"
	"testing"

	"quorvel/core/protocol/commanddeserializer"
	"quorvel/core/protocol/commandserializer"
	"quorvel/core/protocol/wire"
	"quorvel/internal/wiretest"
	"quorvel/sdk/core/connectiondata"
)

// Whatever the decoder accepts, the encoder writes, and decoding that gives the same
// tree again; encoding it a second time gives the same bytes.
func FuzzDecodeEncodeDecode(f *testing.F) {
	wiretest.AddVectorSeeds(f)
	f.Fuzz(func(t *testing.T, message []byte) {
		decoded, err := commanddeserializer.NewCommandDeserializer(message).Decode()
		if err != nil {
			return
		}
		h := message[:wire.HeaderLength]
		connData := connectiondata.ConnectionData{
			IpAddress: net.IP(h[wire.AddressOffset : wire.AddressOffset+4]),
			Port:      uint16(h[wire.PortOffset]) | uint16(h[wire.PortOffset+1])<<8,
		}
		encode := func(v interface{ String() string }) []byte {
			t.Helper()
			encoded, err := commandserializer.NewCommandSerializer().Encode(decoded, h[wire.ConnectionTypeOffset], connData, h[wire.RuntimeVersionOffset])
			if err != nil {
				t.Fatalf("cannot encode what was decoded (%v): %v", v, err)
			}
			return encoded
		}
		encoded := encode(decoded)
		again, err := commanddeserializer.NewCommandDeserializer(encoded).Decode()
		if err != nil || !sameTree(again, decoded) {
			t.Fatalf("decoded % x as %v, encoded % x, decoded that as %v, %v", message, decoded, encoded, again, err)
		}
		decoded = again
		if reencoded := encode(again); !bytes.Equal(reencoded, encoded) {
			t.Fatalf("encoding is not stable: % x then % x", encoded, reencoded)
		}
	})
}
