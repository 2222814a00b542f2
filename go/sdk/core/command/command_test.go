package command

import "testing"

func list(values ...interface{}) *[]interface{} { return &values }

func TestPayloadOperationsLeaveTheReceiverUnchanged(t *testing.T) {
	base := NewCommand(1, 6, list("a", "b"))
	cases := []struct {
		name string
		got  *Command
		want *Command
	}{
		{"add at the end", base.AddArgToPayload(list("c")), NewCommand(1, 6, list("a", "b", "c"))},
		{"add at the beginning", base.AddArgToPayloadOnBeginning(list("c", "d")), NewCommand(1, 6, list("c", "d", "a", "b"))},
		{"drop the first", base.DropFirstPayloadArgument(), NewCommand(1, 6, list("b"))},
		{"drop from empty", NewCommand(1, 6, nil).DropFirstPayloadArgument(), NewCommand(1, 6, list())},
	}
	for _, c := range cases {
		if !c.got.Equals(c.want) {
			t.Errorf("%s: got %v, want %v", c.name, c.got, c.want)
		}
	}
	if !base.Equals(NewCommand(1, 6, list("a", "b"))) {
		t.Errorf("receiver changed to %v", base)
	}
	source := []interface{}{"x"}
	made := NewCommand(1, 6, &source)
	source[0] = "y"
	if made.Payload[0] != "x" {
		t.Error("NewCommand shares the caller's list")
	}
}

func TestEquals(t *testing.T) {
	nested := func(v interface{}) *Command { return NewCommand(2, 0, list(v)) }
	cases := []struct {
		name string
		a, b *Command
		want bool
	}{
		{"same content, separately built", NewCommand(1, 2, list(nested("x"), int32(1), list(1.5))), NewCommand(1, 2, list(nested("x"), int32(1), list(1.5))), true},
		{"int32 1 against int64 1", NewCommand(1, 2, list(int32(1))), NewCommand(1, 2, list(int64(1))), false},
		{"nested commands differ", NewCommand(1, 2, list(nested("x"))), NewCommand(1, 2, list(nested("y"))), false},
		{"runtime differs", NewCommand(1, 2, nil), NewCommand(3, 2, nil), false},
		{"command type differs", NewCommand(1, 2, nil), NewCommand(1, 3, nil), false},
		{"lengths differ", NewCommand(1, 2, list("a")), NewCommand(1, 2, list("a", "a")), false},
		{"empty and nil payloads", &Command{TargetRuntime: 1}, NewCommand(1, 0, nil), true},
		{"against nil", NewCommand(1, 2, nil), nil, false},
	}
	for _, c := range cases {
		if got := c.a.Equals(c.b); got != c.want {
			t.Errorf("%s: Equals gave %v", c.name, got)
		}
	}
}

func TestString(t *testing.T) {
	cases := []struct {
		cmd  *Command
		want string
	}{
		{NewCommand(1, 6, list("/p/lib.so")), "Target runtime: 1. . Command type: 6. Payload: [/p/lib.so]"},
		{NewCommand(1, 6, nil), "Target runtime: 1. . Command type: 6. Payload: []"},
		{
			NewCommand(8, 2, list(int32(-3), true, 0.1, float32(0.1), NewCommand(1, 0, list("x")), list(uint8(7), "y"))),
			"Target runtime: 8. . Command type: 2. Payload: [-3 true 0.1 0.1 Target runtime: 1. . Command type: 0. Payload: [x] &[7 y]]",
		},
	}
	for _, c := range cases {
		if got := c.cmd.String(); got != c.want {
			t.Errorf("got  %q\nwant %q", got, c.want)
		}
	}
}
