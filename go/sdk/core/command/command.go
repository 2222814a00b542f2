// Package command holds Command, the Go bridge's in-memory form of a command.
package command

import (
	"fmt"
	"reflect"
	"strings"
)

// Command is what a runtime is asked to do: the runtime it is meant for, the kind of
// command and its ordered arguments. Nested commands in Payload are held as *Command.
type Command struct {
	TargetRuntime uint8
	CommandType   uint8
	Payload       []interface{}
}

// NewCommand gives a command whose payload holds the values of p (a nil p gives an empty payload).
func NewCommand(tr uint8, ct uint8, p *[]interface{}) *Command {
	payload := []interface{}{}
	if p != nil {
		payload = append(payload, (*p)...)
	}
	return &Command{TargetRuntime: tr, CommandType: ct, Payload: payload}
}

// AddArgToPayload gives a new command with the values of arg appended one by one;
// the command it is called on is not changed.
func (c *Command) AddArgToPayload(arg *[]interface{}) *Command {
	payload := append([]interface{}{}, c.Payload...)
	if arg != nil {
		payload = append(payload, (*arg)...)
	}
	return &Command{TargetRuntime: c.TargetRuntime, CommandType: c.CommandType, Payload: payload}
}

// AddArgToPayloadOnBeginning gives a new command with the values of arg in front of
// this command's values; the command it is called on is not changed.
func (c *Command) AddArgToPayloadOnBeginning(arg *[]interface{}) *Command {
	payload := []interface{}{}
	if arg != nil {
		payload = append(payload, (*arg)...)
	}
	payload = append(payload, c.Payload...)
	return &Command{TargetRuntime: c.TargetRuntime, CommandType: c.CommandType, Payload: payload}
}

// DropFirstPayloadArgument gives a new command without the first payload value.
func (c *Command) DropFirstPayloadArgument() *Command {
	payload := []interface{}{}
	if len(c.Payload) > 0 {
		payload = append(payload, c.Payload[1:]...)
	}
	return &Command{TargetRuntime: c.TargetRuntime, CommandType: c.CommandType, Payload: payload}
}

// Equals compares by content: equal codes and pairwise deeply equal payload values of
// the same kind (an int32 1 differs from an int64 1); nested commands and lists by content.
func (c *Command) Equals(cmd2 *Command) bool {
	if c == nil || cmd2 == nil {
		return c == cmd2
	}
	return c.TargetRuntime == cmd2.TargetRuntime &&
		c.CommandType == cmd2.CommandType &&
		listsEqual(c.Payload, cmd2.Payload)
}

func listsEqual(a, b []interface{}) bool {
	if len(a) != len(b) {
		return false
	}
	for i := range a {
		if !valuesEqual(a[i], b[i]) {
			return false
		}
	}
	return true
}

func valuesEqual(a, b interface{}) bool {
	switch av := a.(type) {
	case *Command:
		bv, ok := b.(*Command)
		return ok && av.Equals(bv)
	case []interface{}:
		bv, ok := b.([]interface{})
		return ok && listsEqual(av, bv)
	case *[]interface{}:
		bv, ok := b.(*[]interface{})
		if !ok || av == nil || bv == nil {
			return ok && av == bv
		}
		return listsEqual(*av, *bv)
	}
	return reflect.DeepEqual(a, b)
}

func (c *Command) String() string {
	return fmt.Sprintf("Target runtime: %d. . Command type: %d. Payload: %s",
		c.TargetRuntime, c.CommandType, formatList(c.Payload))
}

// formatList writes a list as "%v" would at the top level, but keeps showing a list
// reference as "&[...]" at any depth, where fmt would print its address.
func formatList(values []interface{}) string {
	var b strings.Builder
	b.WriteByte('[')
	for i, v := range values {
		if i > 0 {
			b.WriteByte(' ')
		}
		b.WriteString(formatValue(v))
	}
	b.WriteByte(']')
	return b.String()
}

func formatValue(v interface{}) string {
	switch value := v.(type) {
	case *Command:
		if value != nil {
			return value.String()
		}
	case []interface{}:
		return formatList(value)
	case *[]interface{}:
		if value != nil {
			return "&" + formatList(*value)
		}
	}
	return fmt.Sprintf("%v", v)
}
