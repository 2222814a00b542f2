// Package commanddeserializer turns one message into a tree of commands.
package commanddeserializer

import (
	"errors"

	"quorvel/core/protocol/typedeserializer"
	"quorvel/core/protocol/wire"
	"quorvel/sdk/core/command"
	"quorvel/sdk/core/stringencodingmode"
	"quorvel/sdk/core/types"
)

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
	depth     int
	texts     *TextCache
}

// NewCommandDeserializer prepares to read messageByteArray. A message shorter than the
// header is refused by Decode.
func NewCommandDeserializer(messageByteArray []byte) *CommandDeserializer {
	return &CommandDeserializer{
		buffer:    messageByteArray,
		bufferLen: int64(len(messageByteArray)),
		position:  wire.HeaderLength,
	}
}

// commandWithRoom holds a command and the first values of its payload in one allocation;
// most commands hold a name and a value or two.
type commandWithRoom struct {
	command command.Command
	room    [2]interface{}
}

func newCommand(runtime, commandType uint8) *command.Command {
	c := &commandWithRoom{command: command.Command{TargetRuntime: runtime, CommandType: commandType}}
	c.command.Payload = c.room[:0]
	return &c.command
}

// Decode gives the root command: header bytes 0 (target runtime) and 10 (command type),
// and every element after the header in its payload.
func (d *CommandDeserializer) Decode() (*command.Command, error) {
	if d.bufferLen < wire.HeaderLength {
		return nil, errShortMessage
	}
	root := newCommand(0, 0)
	if err := d.DecodeInto(root, nil); err != nil {
		return nil, err
	}
	return root, nil
}

// DecodeInto is Decode into root, whose payload's storage is reused; root's fields and
// values are all replaced. On failure root's content is unspecified. Texts come from
// texts where it holds them, when it is not nil.
func (d *CommandDeserializer) DecodeInto(root *command.Command, texts *TextCache) error {
	if d.bufferLen < wire.HeaderLength {
		return errShortMessage
	}
	d.texts = texts
	root.TargetRuntime, root.CommandType = d.buffer[wire.TargetRuntimeOffset], d.buffer[wire.CommandTypeOffset]
	root.Payload = root.Payload[:0]
	for !d.isAtEnd() {
		value, err := d.readObject(d.buffer[d.position])
		if err != nil {
			return err
		}
		root.Payload = append(root.Payload, value)
	}
	return nil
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
		return d.readText()
	case types.Int32:
		return readFixed(d, typedeserializer.Deserialize_int32)
	case types.Bool:
		return readFixed(d, typedeserializer.Deserialize_bool)
	case types.Float:
		return readFixed(d, typedeserializer.Deserialize_float32)
	case types.Byte:
		return readFixed(d, typedeserializer.Deserialize_byte)
	case types.Char:
		return readFixed(d, typedeserializer.Deserialize_char)
	case types.Int64:
		return readFixed(d, typedeserializer.Deserialize_int64)
	case types.Double:
		return readFixed(d, typedeserializer.Deserialize_float64)
	case types.UInt64:
		return readFixed(d, typedeserializer.Deserialize_uint64)
	case types.UInt32:
		return readFixed(d, typedeserializer.Deserialize_uint32)
	}
	return nil, errUnknownType
}

func (d *CommandDeserializer) readCommand() (*command.Command, error) {
	header, err := d.take(wire.CommandHeaderLength)
	if err != nil {
		return nil, err
	}
	count, err := typedeserializer.Deserialize_int32(header[wire.CommandCountOffset : wire.CommandCountOffset+wire.SizeFieldLength])
	if err != nil {
		return nil, err
	}
	if count < 0 {
		return nil, errNegativeCnt
	}
	if d.depth == wire.MaxNestingDepth {
		return nil, errTooDeep
	}
	d.depth++
	defer func() { d.depth-- }()
	return d.readCommandRecursively(count, newCommand(header[wire.CommandRuntimeOffset], header[wire.CommandTypeInElementOffset]))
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

// readText reads a string element, taking the text from d.texts where it holds it.
func (d *CommandDeserializer) readText() (interface{}, error) {
	mode, bytes, err := d.readStringElement()
	if err != nil {
		return nil, err
	}
	if d.texts != nil && (mode == stringencodingmode.ASCII || mode == stringencodingmode.UTF8) {
		return d.texts.text(bytes), nil
	}
	text, err := typedeserializer.Deserialize_string(mode, bytes)
	if err != nil {
		return nil, err
	}
	return text, nil
}

// readStringElement gives a string element's encoding mode and its bytes in the message.
func (d *CommandDeserializer) readStringElement() (mode uint8, bytes []byte, err error) {
	header, err := d.take(wire.StringHeaderLength)
	if err != nil {
		return 0, nil, err
	}
	length, err := typedeserializer.Deserialize_int32(header[wire.StringLengthOffset : wire.StringLengthOffset+wire.SizeFieldLength])
	if err != nil {
		return 0, nil, err
	}
	if length < 0 {
		return 0, nil, errNegativeLen
	}
	bytes, err = d.take(int64(length))
	if err != nil {
		return 0, nil, err
	}
	return header[wire.StringModeOffset], bytes, nil
}

// readFixed reads a fixed-size element: its tag, its size byte and the value bytes that
// the size byte announces; deserialize checks their number and gives the value.
func readFixed[T any](d *CommandDeserializer, deserialize func([]byte) (T, error)) (interface{}, error) {
	header, err := d.take(wire.FixedHeaderLength)
	if err != nil {
		return nil, err
	}
	b, err := d.take(int64(header[1]))
	if err != nil {
		return nil, err
	}
	value, err := deserialize(b)
	if err != nil {
		return nil, err
	}
	return value, nil
}
