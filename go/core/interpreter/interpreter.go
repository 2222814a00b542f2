// Package interpreter turns one request message into one response message.
package interpreter

import (
	"sync"

	"quorvel/core/handler"
	"quorvel/core/protocol/commanddeserializer"
	"quorvel/core/protocol/commandserializer"
	"quorvel/core/protocol/typeserializer"
	"quorvel/core/protocol/wire"
	"quorvel/sdk/core/command"
	"quorvel/sdk/core/commandtype"
)

// rootCommands keeps decoded root commands for the next requests: once its response is
// written nothing refers to a request's root command, since handlers keep only copies of
// its values, and plug-in functions get a list of their own.
var rootCommands = sync.Pool{New: func() any {
	return &command.Command{Payload: make([]interface{}, 0, 4)}
}}

// releaseRootCommand drops the command's values, so that the pool holds on to none of
// them, and gives the command back unless a long payload made it large.
func releaseRootCommand(root *command.Command) {
	if cap(root.Payload) > maxPooledPayload {
		return
	}
	clear(root.Payload)
	rootCommands.Put(root)
}

const maxPooledPayload = 64

// Interpreter keeps nothing between requests.
type Interpreter struct{}

// Process decodes the request, carries it out and encodes the response. The response
// copies the request's connection type (byte 2) and carries runtime version 0 and 0.0.0.0:0.
func (i *Interpreter) Process(messageByteArray []byte) ([]byte, error) {
	return i.ProcessInto(messageByteArray, func(n int) []byte { return make([]byte, n) })
}

// ProcessInto is Process writing the response into the buffer that allocate gives for
// its exact length. allocate is called at most once, and only when the request succeeded.
func (i *Interpreter) ProcessInto(messageByteArray []byte, allocate func(length int) []byte) ([]byte, error) {
	receivedCommand := rootCommands.Get().(*command.Command)
	defer releaseRootCommand(receivedCommand)
	if err := commanddeserializer.NewCommandDeserializer(messageByteArray).DecodeInto(receivedCommand); err != nil {
		return nil, err
	}
	answer, err := handler.NewHandler().Respond(receivedCommand)
	if err != nil {
		return nil, err
	}
	elementLength := wire.StringHeaderLength + handler.ReferenceKeyLength
	if !answer.IsReference {
		if elementLength, err = typeserializer.ElementLength(answer.Value); err != nil {
			return nil, err
		}
	}
	response := allocate(wire.HeaderLength + elementLength)
	commandserializer.PutHeader(response, receivedCommand.TargetRuntime, 0,
		messageByteArray[wire.ConnectionTypeOffset], [4]byte{}, 0, commandtype.Value)
	element := response[wire.HeaderLength:]
	if answer.IsReference {
		n := typeserializer.PutStringHeader(element, handler.ReferenceKeyLength)
		copy(element[n:], answer.ReferenceKey[:])
	} else {
		typeserializer.PutPrimitive(element, answer.Value)
	}
	return response, nil
}
