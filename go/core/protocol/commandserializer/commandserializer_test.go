package commandserializer

import (
	"bytes"
	"net"
	"testing"

	"quorvel/core/protocol/commanddeserializer"
	"quorvel/core/protocol/wire"
	"quorvel/sdk/core/command"
	"quorvel/sdk/core/connectiondata"
)

func list(values ...interface{}) *[]interface{} { return &values }

var zeroAddress = connectiondata.ConnectionData{IpAddress: net.IPv4(0, 0, 0, 0)}

func TestEncode(t *testing.T) {
	cases := []struct {
		name string
		cmd  *command.Command
		want []byte
	}{
		{"example: Go writes mark 1 and string mode 1",
			command.NewCommand(8, 1, list(command.NewCommand(8, 6, list("ab")), uint8(255))),
			[]byte{8, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 8, 6, 1, 1, 2, 0, 0, 0, 'a', 'b', 5, 1, 0xFF}},
		{"header only", command.NewCommand(3, 0, nil), []byte{3, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
		{"empty nested command", command.NewCommand(1, 0, list(command.NewCommand(2, 6, nil), true)),
			[]byte{1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 6, 3, 1, 1}},
		{"two nested commands", command.NewCommand(1, 0, list(command.NewCommand(2, 1, list(int32(1))), command.NewCommand(2, 2, list(int32(2))))),
			[]byte{1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 2, 1, 2, 4, 1, 0, 0, 0, 0, 1, 0, 0, 0, 2, 2, 2, 4, 2, 0, 0, 0}},
	}
	for _, c := range cases {
		got, err := NewCommandSerializer().Encode(c.cmd, 0, zeroAddress, 0)
		if err != nil || !bytes.Equal(got, c.want) {
			t.Errorf("%s:\n got % X, %v\nwant % X", c.name, got, err, c.want)
		}
	}
}

func TestEncodeHeaderFields(t *testing.T) {
	cases := []struct {
		data connectiondata.ConnectionData
		want []byte
	}{
		{connectiondata.ConnectionData{IpAddress: net.IPv4(10, 1, 2, 3), Port: 8080}, []byte{5, 7, 9, 10, 1, 2, 3, 0x90, 0x1F, 1, 2}},
		{connectiondata.ConnectionData{IpAddress: net.IP{192, 168, 0, 1}, Port: 1}, []byte{5, 7, 9, 192, 168, 0, 1, 1, 0, 1, 2}},
		{connectiondata.ConnectionData{}, []byte{5, 7, 9, 0, 0, 0, 0, 0, 0, 1, 2}},
	}
	for _, c := range cases {
		got, err := NewCommandSerializer().Encode(command.NewCommand(5, 2, nil), 9, c.data, 7)
		if err != nil || !bytes.Equal(got, c.want) {
			t.Errorf("%v: got % X, %v", c.data, got, err)
		}
	}
}

// nestedChain gives a root command above depth nested commands, each the only value of the one above.
func nestedChain(depth int) *command.Command {
	root := command.NewCommand(1, 0, nil)
	for inner := root; depth > 0; depth-- {
		next := command.NewCommand(1, 0, nil)
		inner.Payload = append(inner.Payload, next)
		inner = next
	}
	return root
}

func TestEncodeErrors(t *testing.T) {
	s := NewCommandSerializer()
	cycle := command.NewCommand(1, 0, nil)
	cycle.Payload = append(cycle.Payload, cycle)
	cases := []struct {
		name string
		cmd  *command.Command
		data connectiondata.ConnectionData
		want string
	}{
		{"nil command", nil, zeroAddress, "command is nil"},
		{"uint16 value", command.NewCommand(1, 0, list("a", uint16(1))), zeroAddress, "error in Serialize_primitive"},
		{"uint16 value in a nested command", command.NewCommand(1, 0, list(command.NewCommand(1, 0, list(uint16(1))))), zeroAddress, "error in Serialize_primitive"},
		{"command that contains itself", cycle, zeroAddress, errTooDeep.Error()},
		{"one level deeper than a message may nest", nestedChain(wire.MaxNestingDepth + 1), zeroAddress, errTooDeep.Error()},
		{"IPv6 address", command.NewCommand(1, 0, nil), connectiondata.ConnectionData{IpAddress: net.ParseIP("::2")}, errNotIPv4.Error()},
	}
	for _, c := range cases {
		got, err := s.Encode(c.cmd, 0, c.data, 0)
		if err == nil || err.Error() != c.want || got != nil {
			t.Errorf("%s: got % X, %v", c.name, got, err)
		}
	}
	if _, err := s.Encode(nestedChain(wire.MaxNestingDepth), 0, zeroAddress, 0); err != nil {
		t.Errorf("deepest nesting a message may hold: %v", err)
	}
	// A failed encoding leaves nothing behind for the next one.
	got, err := s.Encode(command.NewCommand(1, 0, list(true)), 0, zeroAddress, 0)
	if err != nil || !bytes.Equal(got, []byte{1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 3, 1, 1}) {
		t.Errorf("after a failure: % X, %v", got, err)
	}
}

func TestRoundTrip(t *testing.T) {
	tree := command.NewCommand(4, 2, list("name", "", int32(-5), int64(1<<40), uint64(1<<63), uint32(7), float32(2.5), -0.25,
		true, uint8(200), int8(-100), command.NewCommand(9, 6, list(command.NewCommand(1, 1, nil), "deep"))))
	msg, err := NewCommandSerializer().Encode(tree, 0, zeroAddress, 0)
	if err != nil {
		t.Fatal(err)
	}
	back, err := commanddeserializer.NewCommandDeserializer(msg).Decode()
	if err != nil || !back.Equals(tree) {
		t.Errorf("got %v, %v; want %v", back, err, tree)
	}
}
