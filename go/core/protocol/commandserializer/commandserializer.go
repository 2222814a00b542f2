// Package commandserializer turns a tree of commands into one message.
package commandserializer

import (
	"encoding/binary"
	"errors"

	"quorvel/core/protocol/typeserializer"
	"quorvel/core/protocol/wire"
	"quorvel/sdk/core/command"
	"quorvel/sdk/core/connectiondata"
	"quorvel/sdk/core/runtimes"
)

var (
	errNilCommand = errors.New("command is nil")
	errNotIPv4    = errors.New("error in Encode. IpAddress is not an IPv4 address")
	errTooDeep    = errors.New("error in Encode. Commands nested too deeply")
)

// CommandSerializer keeps no state; the message is sized first and written once.
type CommandSerializer struct{}

func NewCommandSerializer() *CommandSerializer {
	return &CommandSerializer{}
}

// Encode writes the 11-byte header and then the root command's values depth first.
// Commands may nest as deeply as a decoded message allows, and no deeper, so that a
// tree that contains itself is refused instead of exhausting memory.
func (s *CommandSerializer) Encode(rootCommand *command.Command, connType uint8, connData connectiondata.ConnectionData, runtimeVersion uint8) ([]byte, error) {
	if rootCommand == nil {
		return nil, errNilCommand
	}
	address, err := ipv4Octets(connData)
	if err != nil {
		return nil, err
	}
	payloadLength, err := payloadLength(rootCommand, 0)
	if err != nil {
		return nil, err
	}
	message := make([]byte, wire.HeaderLength+payloadLength)
	PutHeader(message, rootCommand.TargetRuntime, runtimeVersion, connType, address, connData.Port, rootCommand.CommandType)
	putPayload(message[wire.HeaderLength:], rootCommand)
	return message, nil
}

// PutHeader writes a message header with the Go bridge's writer mark.
func PutHeader(dst []byte, targetRuntime, runtimeVersion, connType uint8, address [4]byte, port uint16, commandType uint8) {
	dst[wire.TargetRuntimeOffset] = targetRuntime
	dst[wire.RuntimeVersionOffset] = runtimeVersion
	dst[wire.ConnectionTypeOffset] = connType
	copy(dst[wire.AddressOffset:], address[:])
	binary.LittleEndian.PutUint16(dst[wire.PortOffset:], port)
	dst[wire.WriterMarkOffset] = runtimes.Go
	dst[wire.CommandTypeOffset] = commandType
}

// ipv4Octets gives the four address octets; an empty address is 0.0.0.0.
func ipv4Octets(connData connectiondata.ConnectionData) ([4]byte, error) {
	if len(connData.IpAddress) == 0 {
		return [4]byte{}, nil
	}
	v4 := connData.IpAddress.To4()
	if v4 == nil {
		return [4]byte{}, errNotIPv4
	}
	return [4]byte(v4), nil
}

// payloadLength gives the length of cmd's values with every nested command's header and
// values, and fails for a value kind that has no element or a tree nested too deeply.
func payloadLength(cmd *command.Command, depth int) (int, error) {
	if depth > wire.MaxNestingDepth {
		return 0, errTooDeep
	}
	total := 0
	for _, value := range cmd.Payload {
		if nested, ok := value.(*command.Command); ok && nested != nil {
			n, err := payloadLength(nested, depth+1)
			if err != nil {
				return 0, err
			}
			total += wire.CommandHeaderLength + n
			continue
		}
		n, err := typeserializer.ElementLength(value)
		if err != nil {
			return 0, err
		}
		total += n
	}
	return total, nil
}

// putPayload writes cmd's values depth first into dst, which payloadLength has sized,
// and gives the number of bytes written.
func putPayload(dst []byte, cmd *command.Command) int {
	written := 0
	for _, value := range cmd.Payload {
		if nested, ok := value.(*command.Command); ok && nested != nil {
			written += typeserializer.PutCommandHeader(dst[written:], nested)
			written += putPayload(dst[written:], nested)
			continue
		}
		written += typeserializer.PutPrimitive(dst[written:], value)
	}
	return written
}
