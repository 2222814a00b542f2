// Package interpreter turns one request message into one response message.
package interpreter

import (
	"errors"
	"sync"

	"quorvel/core/handler"
	"quorvel/core/protocol/commanddeserializer"
	"quorvel/core/protocol/commandserializer"
	"quorvel/core/protocol/typeserializer"
	"quorvel/core/protocol/wire"
	"quorvel/sdk/core/command"
	"quorvel/sdk/core/commandtype"
)

// sessions keeps what one request needs for the next requests: its root command, the
// texts of earlier requests and a handler with its random source. Once its response is written nothing refers to a
// request's root command: handlers keep only copies of its values, and plug-in
// functions get a list of their own.
var sessions = sync.Pool{New: func() any {
	return &session{
		root:    command.Command{Payload: make([]interface{}, 0, 4)},
		texts:   commanddeserializer.NewTextCache(),
		handler: handler.NewHandler(),
	}
}}

type session struct {
	root    command.Command
	texts   *commanddeserializer.TextCache
	handler *handler.Handler
}

// release drops the request's values, so that the pool holds on to none of them, and
// gives the session back unless a long payload made it large.
func (s *session) release() {
	if cap(s.root.Payload) > maxPooledPayload {
		return
	}
	clear(s.root.Payload)
	sessions.Put(s)
}

const maxPooledPayload = 64

// Interpreter keeps nothing between requests.
type Interpreter struct{}

// Process decodes the request, carries it out and encodes the response. The response
// copies the request's connection type (byte 2) and carries runtime version 0 and 0.0.0.0:0.
func (i *Interpreter) Process(messageByteArray []byte) ([]byte, error) {
	return i.ProcessInto(messageByteArray, func(n int) []byte { return make([]byte, n) })
}

var errNoRoom = errors.New("no memory for the response")

// ProcessInto is Process writing the response into the buffer that allocate gives for its
// exact length, or nil when there is no room for it. allocate is called at most once; what
// it gives belongs to its caller, whether or not the request then succeeds.
func (i *Interpreter) ProcessInto(messageByteArray []byte, allocate func(length int) []byte) ([]byte, error) {
	return i.ProcessWithPluginsInto(messageByteArray, nil, allocate)
}

// ProcessWithPluginsInto is ProcessInto for a request that finds its current plug-in in
// plugins and leaves there what it opened, also when it fails; nil stands for the bridge's
// own slot.
func (i *Interpreter) ProcessWithPluginsInto(messageByteArray []byte, plugins *handler.PluginSlot,
	allocate func(length int) []byte) ([]byte, error) {
	session := sessions.Get().(*session)
	defer session.release()
	if plugins != nil {
		session.handler.UsePlugins(*plugins)
		// Also after a panic in a handler: the slot belongs to the caller of this request.
		defer func() { *plugins = session.handler.Plugins() }()
	} else {
		session.handler.UsePlugins(handler.PluginSlot{})
	}
	receivedCommand := &session.root
	if err := commanddeserializer.NewCommandDeserializer(messageByteArray).DecodeInto(receivedCommand, session.texts); err != nil {
		return nil, err
	}
	answer, err := session.handler.Respond(receivedCommand)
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
	if response == nil {
		return nil, errNoRoom
	}
	commandserializer.PutHeader(response, receivedCommand.TargetRuntime, 0,
		messageByteArray[wire.ConnectionTypeOffset], [4]byte{}, 0, commandtype.Value)
	element := response[wire.HeaderLength:]
	if answer.IsReference {
		n := typeserializer.PutStringHeader(element, handler.ReferenceKeyLength)
		session.handler.PutReferenceKey(element[n:])
	} else {
		typeserializer.PutPrimitive(element, answer.Value)
	}
	return response, nil
}
