// Runs the shared wire vectors of testdata/wire (schema in its README) against the Go
// codec, with the Go codec's documented differences (goHex, goError).
package protocol_test

import (
	"bytes"
	"encoding/hex"
	"encoding/json"
	"math"
	"net"
	"os"
	"reflect"
	"strconv"
	"strings"
	"testing"

	"quorvel/core/protocol/commanddeserializer"
	"quorvel/core/protocol/commandserializer"
	"quorvel/sdk/core/command"
	"quorvel/sdk/core/connectiondata"
)

const vectorsFile = "../../../testdata/wire/vectors.json"

type node struct {
	Type        string          `json:"type"`
	Runtime     uint8           `json:"runtime"`
	CommandType uint8           `json:"commandType"`
	Payload     []node          `json:"payload"`
	Value       json.RawMessage `json:"value"`
	Hex         string          `json:"hex"`
	Bits        string          `json:"bits"`
}

type vector struct {
	Name    string `json:"name"`
	Hex     string `json:"hex"`
	GoHex   string `json:"goHex"`
	GoError string `json:"goError"`
	Header  struct {
		RuntimeVersion uint8  `json:"runtimeVersion"`
		ConnectionType uint8  `json:"connectionType"`
		Address        string `json:"address"`
		Port           uint16 `json:"port"`
	} `json:"header"`
	Command node `json:"command"`
}

type vectors struct {
	Format    int      `json:"format"`
	Valid     []vector `json:"valid"`
	Malformed []vector `json:"malformed"`
}

func loadVectors(t *testing.T) vectors {
	t.Helper()
	data, err := os.ReadFile(vectorsFile)
	if err != nil {
		t.Fatal(err)
	}
	var v vectors
	if err := json.Unmarshal(data, &v); err != nil {
		t.Fatal(err)
	}
	if v.Format != 1 || len(v.Valid) == 0 || len(v.Malformed) == 0 {
		t.Fatalf("unexpected vectors file: format %d, %d valid, %d malformed", v.Format, len(v.Valid), len(v.Malformed))
	}
	return v
}

func decodeHex(t *testing.T, text string) []byte {
	t.Helper()
	b, err := hex.DecodeString(strings.ReplaceAll(text, " ", ""))
	if err != nil {
		t.Fatalf("bad hex %q: %v", text, err)
	}
	return b
}

// goValue gives the value the Go decoder produces for a tree node.
func goValue(t *testing.T, n node) interface{} {
	t.Helper()
	parse := func(bits int, signed bool) uint64 {
		text := string(n.Value)
		if unquoted, err := strconv.Unquote(text); err == nil {
			text = unquoted
		}
		if signed {
			v, err := strconv.ParseInt(text, 10, bits)
			if err != nil {
				t.Fatalf("%s value %s: %v", n.Type, n.Value, err)
			}
			return uint64(v)
		}
		v, err := strconv.ParseUint(text, 10, bits)
		if err != nil {
			t.Fatalf("%s value %s: %v", n.Type, n.Value, err)
		}
		return v
	}
	patternBits := func(bits int) uint64 {
		v, err := strconv.ParseUint(n.Bits, 16, bits)
		if err != nil {
			t.Fatalf("%s bits %q: %v", n.Type, n.Bits, err)
		}
		return v
	}
	switch n.Type {
	case "command":
		payload := make([]interface{}, 0, len(n.Payload))
		for _, child := range n.Payload {
			payload = append(payload, goValue(t, child))
		}
		return command.NewCommand(n.Runtime, n.CommandType, &payload)
	case "string":
		if n.Hex != "" {
			return string(decodeHex(t, n.Hex))
		}
		var s string
		if err := json.Unmarshal(n.Value, &s); err != nil {
			t.Fatalf("string value %s: %v", n.Value, err)
		}
		return s
	case "bool":
		return string(n.Value) == "true"
	case "int32":
		return int32(parse(32, true))
	case "uint32":
		return uint32(parse(32, false))
	case "int64":
		return int64(parse(64, true))
	case "uint64":
		return parse(64, false)
	case "byte":
		return uint8(parse(8, false))
	case "char":
		return int8(parse(8, true))
	case "float":
		return math.Float32frombits(uint32(patternBits(32)))
	case "double":
		return math.Float64frombits(patternBits(64))
	}
	t.Fatalf("unknown node type %q", n.Type)
	return nil
}

// sameTree compares like Command.Equals, but floats by bit pattern so NaN payloads count.
func sameTree(a, b interface{}) bool {
	switch av := a.(type) {
	case *command.Command:
		bv, ok := b.(*command.Command)
		if !ok || av.TargetRuntime != bv.TargetRuntime || av.CommandType != bv.CommandType || len(av.Payload) != len(bv.Payload) {
			return false
		}
		for i := range av.Payload {
			if !sameTree(av.Payload[i], bv.Payload[i]) {
				return false
			}
		}
		return true
	case float32:
		bv, ok := b.(float32)
		return ok && math.Float32bits(av) == math.Float32bits(bv)
	case float64:
		bv, ok := b.(float64)
		return ok && math.Float64bits(av) == math.Float64bits(bv)
	}
	return reflect.DeepEqual(a, b)
}

func TestValidVectors(t *testing.T) {
	for _, v := range loadVectors(t).Valid {
		t.Run(v.Name, func(t *testing.T) {
			decoded, err := commanddeserializer.NewCommandDeserializer(decodeHex(t, v.Hex)).Decode()
			if v.GoError != "" {
				if err == nil || err.Error() != v.GoError || decoded != nil {
					t.Fatalf("got %v, %v; want error %q", decoded, err, v.GoError)
				}
				return
			}
			if err != nil {
				t.Fatal(err)
			}
			if want := goValue(t, v.Command); !sameTree(decoded, want) {
				t.Fatalf("decoded %v, want %v", decoded, want)
			}
			if v.GoHex == "" {
				return
			}
			connData := connectiondata.ConnectionData{IpAddress: net.ParseIP(v.Header.Address), Port: v.Header.Port}
			encoded, err := commandserializer.NewCommandSerializer().Encode(decoded, v.Header.ConnectionType, connData, v.Header.RuntimeVersion)
			if want := decodeHex(t, v.GoHex); err != nil || !bytes.Equal(encoded, want) {
				t.Errorf("encoded % x, %v\nwant    % x", encoded, err, want)
			}
		})
	}
}

func TestMalformedVectors(t *testing.T) {
	for _, v := range loadVectors(t).Malformed {
		t.Run(v.Name, func(t *testing.T) {
			decoded, err := commanddeserializer.NewCommandDeserializer(decodeHex(t, v.Hex)).Decode()
			if err == nil || decoded != nil {
				t.Fatalf("got %v, %v; want an error", decoded, err)
			}
			if v.GoError != "" && err.Error() != v.GoError {
				t.Errorf("error %q, want %q", err, v.GoError)
			}
		})
	}
}
