// Package commanddeserializer turns one message into a tree of commands.
package commanddeserializer

import (
	"errors"

	"quorvel/core/protocol/typedeserializer"
	"quorvel/sdk/core/command"
	"quorvel/sdk/core/types"
)

const headerLength = 11

// maxNestingDepth bounds how deeply nested commands may be stacked, so that a hostile
// message cannot exhaust the goroutine stack (a fatal error, not a recoverable panic).
const maxNestingDepth = 1000

var (
	errShortMessage = errors.New("error in commandDeserializer. Message shorter than its 11-byte header")
	errBeyondEnd    = errors.New("error in commandDeserializer. Element extends beyond the end of the message")
	errNegativeLen  = errors.New("error in commandDeserializer readString. Negative string length")
	errNegativeCnt  = errors.New("error in commandDeserializer readCommand. Negative element count")
	errTooDeep      = errors.New("error in commandDeserializer readCommand. Commands nested too deeply")
	errUnknownType  = errors.New("error in commandDeserializer readObject. Type not supported")
)

// CommandDeserializer reads one message; it never writes into it and never reads past its end.
type CommandDeserializer struct {
	buffer    []byte
	bufferLen int64
	position  int64
	command   *command.Command
	depth     int
}

// NewCommandDeserializer prepares the root command from header bytes 0 (target runtime)
// and 10 (command type). A message shorter than the header is refused by Decode.
func NewCommandDeserializer(messageByteArray []byte) *CommandDeserializer {
	var runtime, commandType uint8
	if len(messageByteArray) >= headerLength {
		runtime, commandType = messageByteArray[0], messageByteArray[10]
	}
	return &CommandDeserializer{
		buffer:    messageByteArray,
		bufferLen: int64(len(messageByteArray)),
		position:  headerLength,
		command:   command.NewCommand(runtime, commandType, nil),
	}
}

// Decode reads every element after the header into the root command's payload.
func (d *CommandDeserializer) Decode() (*command.Command, error) {
	if d.bufferLen < headerLength {
		return nil, errShortMessage
	}
	for !d.isAtEnd() {
		value, err := d.readObject(d.buffer[d.position])
		if err != nil {
			return nil, err
		}
		d.command.Payload = append(d.command.Payload, value)
	}
	return d.command, nil
}

func (d *CommandDeserializer) isAtEnd() bool {
	return d.position == d.bufferLen
}

// take hands out the next n bytes and moves past them, or fails if the message ends first.
func (d *CommandDeserializer) take(n int64) ([]byte, error) {
	if n < 0 || n > d.bufferLen-d.position {
		return nil, errBeyondEnd
	}
	bytes := d.buffer[d.position : d.position+n]
	d.position += n
	return bytes, nil
}

func (d *CommandDeserializer) readObject(typeNum uint8) (interface{}, error) {
	switch typeNum {
	case types.Command:
		return d.readCommand()
	case types.String:
		return d.readString()
	case types.Int32:
		return d.readInt32()
	case types.Bool:
		return d.readBool()
	case types.Float:
		return d.readFloat()
	case types.Byte:
		return d.readByte()
	case types.Char:
		return d.readChar()
	case types.Int64:
		return d.readInt64()
	case types.Double:
		return d.readDouble()
	case types.UInt64:
		return d.readUInt64()
	case types.UInt32:
		return d.readUInt32()
	}
	return nil, errUnknownType
}

func (d *CommandDeserializer) readCommand() (*command.Command, error) {
	header, err := d.take(7)
	if err != nil {
		return nil, err
	}
	count, err := typedeserializer.Deserialize_int32(header[1:5])
	if err != nil {
		return nil, err
	}
	if count < 0 {
		return nil, errNegativeCnt
	}
	if d.depth == maxNestingDepth {
		return nil, errTooDeep
	}
	d.depth++
	defer func() { d.depth-- }()
	return d.readCommandRecursively(count, command.NewCommand(header[5], header[6], nil))
}

// readCommandRecursively reads the next numberOfElementsInPayloadLeft elements into cmd.
// It loops rather than recursing per element, so a long payload costs no stack.
func (d *CommandDeserializer) readCommandRecursively(numberOfElementsInPayloadLeft int32, cmd *command.Command) (*command.Command, error) {
	for ; numberOfElementsInPayloadLeft > 0; numberOfElementsInPayloadLeft-- {
		if d.isAtEnd() {
			return nil, errBeyondEnd
		}
		value, err := d.readObject(d.buffer[d.position])
		if err != nil {
			return nil, err
		}
		cmd.Payload = append(cmd.Payload, value)
	}
	return cmd, nil
}

func (d *CommandDeserializer) readString() (string, error) {
	header, err := d.take(6)
	if err != nil {
		return "", err
	}
	length, err := typedeserializer.Deserialize_int32(header[2:6])
	if err != nil {
		return "", err
	}
	if length < 0 {
		return "", errNegativeLen
	}
	bytes, err := d.take(int64(length))
	if err != nil {
		return "", err
	}
	return typedeserializer.Deserialize_string(header[1], bytes)
}

// valueBytes reads the tag and size byte of a fixed-size element and gives the value
// bytes that the size byte announces; the value function checks their number.
func (d *CommandDeserializer) valueBytes() ([]byte, error) {
	header, err := d.take(2)
	if err != nil {
		return nil, err
	}
	return d.take(int64(header[1]))
}

func (d *CommandDeserializer) readBool() (bool, error) {
	b, err := d.valueBytes()
	if err != nil {
		return false, err
	}
	return typedeserializer.Deserialize_bool(b)
}

func (d *CommandDeserializer) readByte() (uint8, error) {
	b, err := d.valueBytes()
	if err != nil {
		return 0, err
	}
	return typedeserializer.Deserialize_byte(b)
}

func (d *CommandDeserializer) readChar() (int8, error) {
	b, err := d.valueBytes()
	if err != nil {
		return 0, err
	}
	return typedeserializer.Deserialize_char(b)
}

func (d *CommandDeserializer) readInt32() (int32, error) {
	b, err := d.valueBytes()
	if err != nil {
		return 0, err
	}
	return typedeserializer.Deserialize_int32(b)
}

func (d *CommandDeserializer) readInt64() (int64, error) {
	b, err := d.valueBytes()
	if err != nil {
		return 0, err
	}
	return typedeserializer.Deserialize_int64(b)
}

func (d *CommandDeserializer) readUInt32() (uint32, error) {
	b, err := d.valueBytes()
	if err != nil {
		return 0, err
	}
	return typedeserializer.Deserialize_uint32(b)
}

func (d *CommandDeserializer) readUInt64() (uint64, error) {
	b, err := d.valueBytes()
	if err != nil {
		return 0, err
	}
	return typedeserializer.Deserialize_uint64(b)
}

func (d *CommandDeserializer) readFloat() (float32, error) {
	b, err := d.valueBytes()
	if err != nil {
		return 0, err
	}
	return typedeserializer.Deserialize_float32(b)
}

func (d *CommandDeserializer) readDouble() (float64, error) {
	b, err := d.valueBytes()
	if err != nil {
		return 0, err
	}
	return typedeserializer.Deserialize_float64(b)
}
