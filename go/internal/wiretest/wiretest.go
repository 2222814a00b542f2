// Package wiretest gives tests their messages: requests built with the bridge's own
// codec, and every message of the shared wire vectors.
package wiretest

import (
	"encoding/hex"
	"encoding/json"
	"net"
	"os"
	"path/filepath"
	"runtime"
	"strings"
	"testing"

	"quorvel/core/protocol/commandserializer"
	"quorvel/sdk/core/command"
	"quorvel/sdk/core/connectiondata"
)

// Request encodes a command for runtime 1 with connection type 7 and junk (0xAA) in the
// header bytes that the bridge does not read.
func Request(commandType uint8, payload ...interface{}) []byte {
	junk := connectiondata.ConnectionData{IpAddress: net.IPv4(0xAA, 0xAA, 0xAA, 0xAA), Port: 0xAAAA}
	message, err := commandserializer.NewCommandSerializer().Encode(command.NewCommand(1, commandType, &payload), 7, junk, 0xAA)
	if err != nil {
		panic(err)
	}
	return message
}

// VectorMessages gives the message of every valid and malformed shared wire vector.
func VectorMessages() ([][]byte, error) {
	_, here, _, _ := runtime.Caller(0)
	data, err := os.ReadFile(filepath.Join(filepath.Dir(here), "../../../testdata/wire/vectors.json"))
	if err != nil {
		return nil, err
	}
	var vectors struct {
		Valid, Malformed []struct{ Hex string }
	}
	if err := json.Unmarshal(data, &vectors); err != nil {
		return nil, err
	}
	var messages [][]byte
	for _, v := range append(vectors.Valid, vectors.Malformed...) {
		message, err := hex.DecodeString(strings.ReplaceAll(v.Hex, " ", ""))
		if err != nil {
			return nil, err
		}
		messages = append(messages, message)
	}
	return messages, nil
}

// AddVectorSeeds adds every message of the shared wire vectors to a fuzz test's corpus.
func AddVectorSeeds(f *testing.F) {
	messages, err := VectorMessages()
	if err != nil {
		f.Fatal(err)
	}
	for _, message := range messages {
		f.Add(message)
	}
}
