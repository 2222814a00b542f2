// Package commandserializer turns a tree of commands into one message.
package commandserializer

import (
	"errors"

	"quorvel/core/protocol/typeserializer"
	"quorvel/sdk/core/command"
	"quorvel/sdk/core/connectiondata"
	"quorvel/sdk/core/runtimes"
)

var (
	errNilCommand = errors.New("command is nil")
	errNotIPv4    = errors.New("error in Encode. IpAddress is not an IPv4 address")
)

type CommandSerializer struct {
	buffer []byte
}

func NewCommandSerializer() *CommandSerializer {
	return &CommandSerializer{}
}

// Encode writes the 11-byte header and then the root command's values depth first.
func (s *CommandSerializer) Encode(rootCommand *command.Command, connType uint8, connData connectiondata.ConnectionData, runtimeVersion uint8) ([]byte, error) {
	if rootCommand == nil {
		return nil, errNilCommand
	}
	address, err := ipv4Octets(connData)
	if err != nil {
		return nil, err
	}
	s.buffer = nil
	stack := &Stack{}
	stack.push(rootCommand)
	s.insertIntoBuffer([]byte{rootCommand.TargetRuntime, runtimeVersion, connType})
	s.insertIntoBuffer(address)
	s.insertIntoBuffer([]byte{byte(connData.Port), byte(connData.Port >> 8)})
	s.insertIntoBuffer([]byte{runtimes.Go})
	s.insertIntoBuffer([]byte{rootCommand.CommandType})
	return s.encodeRecursively(stack)
}

// ipv4Octets gives the four address octets; an empty address is 0.0.0.0.
func ipv4Octets(connData connectiondata.ConnectionData) ([]byte, error) {
	if len(connData.IpAddress) == 0 {
		return []byte{0, 0, 0, 0}, nil
	}
	v4 := connData.IpAddress.To4()
	if v4 == nil {
		return nil, errNotIPv4
	}
	return v4, nil
}

// encodeRecursively walks the stack of pending commands: each step writes the next value
// of the command on top; a nested command's header is followed at once by its own values.
func (s *CommandSerializer) encodeRecursively(stack *Stack) ([]byte, error) {
	for !stack.isEmpty() {
		current := stack.top()
		if current.next == len(current.command.Payload) {
			stack.pop()
			continue
		}
		value := current.command.Payload[current.next]
		current.next++
		if nested, ok := value.(*command.Command); ok && nested != nil {
			s.insertIntoBuffer(typeserializer.Serialize_command(nested))
			stack.push(nested)
			continue
		}
		element, err := typeserializer.Serialize_primitive(value)
		if err != nil {
			return nil, err
		}
		s.insertIntoBuffer(element)
	}
	return s.buffer, nil
}

func (s *CommandSerializer) insertIntoBuffer(bytes []byte) {
	s.buffer = append(s.buffer, bytes...)
}

// Stack holds the commands whose values are still to be written, each with the
// position of its next value, so the walk never copies a payload.
type Stack struct {
	pending []*pendingCommand
}

type pendingCommand struct {
	command *command.Command
	next    int
}

func (st *Stack) push(cmd *command.Command) {
	st.pending = append(st.pending, &pendingCommand{command: cmd})
}

func (st *Stack) pop() *pendingCommand {
	last := st.pending[len(st.pending)-1]
	st.pending = st.pending[:len(st.pending)-1]
	return last
}

func (st *Stack) top() *pendingCommand {
	return st.pending[len(st.pending)-1]
}

func (st *Stack) isEmpty() bool {
	return len(st.pending) == 0
}
