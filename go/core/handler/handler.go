// Package handler carries out decoded commands inside the Go runtime.
package handler

import (
	"fmt"
	"math/rand/v2"

	"quorvel/sdk/core/command"
	"quorvel/sdk/core/commandtype"
)

// ICommandHandler is one concrete handler.
type ICommandHandler interface {
	process(cmd *command.Command) (interface{}, error)
}

// AbstractCommandHandler is the frame shared by all handlers: it resolves nested
// commands at the head of the payload, then runs the concrete handler. Its table runs the
// nested commands; without one, the bridge's own table does.
type AbstractCommandHandler struct {
	CmdHandler ICommandHandler
	table      *handlerTable
}

// handlerTable holds the handler of each command type, all bound to one plug-in slot. The
// handlers keep no state of their own, so the requests that share a table may run on any
// thread; a request that runs against a plug-in of its own has a table of its own.
type handlerTable struct {
	loadLibrary, invokeStaticMethod, getType AbstractCommandHandler
}

func newHandlerTable(plugins *PluginSlot) *handlerTable {
	t := &handlerTable{}
	t.loadLibrary = AbstractCommandHandler{CmdHandler: &openPluginHandler{loadLibraryMismatch, "%v", plugins}, table: t}
	t.invokeStaticMethod = AbstractCommandHandler{CmdHandler: &InvokeStaticMethodHandler{plugins}, table: t}
	t.getType = AbstractCommandHandler{CmdHandler: &openPluginHandler{getTypeMismatch, "%s", plugins}, table: t}
	return t
}

// bridgeTable serves requests against the bridge's own current plug-in.
var bridgeTable = newHandlerTable(nil)

// handlerFor gives the handler registered for commandType, or nil.
func (t *handlerTable) handlerFor(commandType uint8) *AbstractCommandHandler {
	switch commandType {
	case commandtype.LoadLibrary:
		return &t.loadLibrary
	case commandtype.InvokeStaticMethod:
		return &t.invokeStaticMethod
	case commandtype.GetType:
		return &t.getType
	}
	return nil
}

// dispatch runs cmd on the handler registered for commandType.
func (t *handlerTable) dispatch(commandType uint8, cmd *command.Command) (interface{}, error) {
	handler := t.handlerFor(commandType)
	if handler == nil {
		return nil, fmt.Errorf("no handler for command type %d", commandType)
	}
	return handler.HandleCmd(cmd)
}

// Handler picks the handler registered for a command's type. It serves one request at
// a time: it draws reference keys from a random source of its own, and its requests find
// their current plug-in in its slot, the bridge's own slot unless UsePlugins says otherwise.
type Handler struct {
	keys    *rand.ChaCha8
	plugins PluginSlot
	table   *handlerTable
}

func NewHandler() *Handler {
	h := &Handler{keys: newKeySource()}
	h.table = newHandlerTable(&h.plugins)
	return h
}

// UsePlugins makes the next requests start from slot; Plugins tells what they left in it.
func (h *Handler) UsePlugins(slot PluginSlot) {
	h.plugins = slot
}

// Plugins gives the slot as the requests so far left it.
func (h *Handler) Plugins() PluginSlot {
	return h.plugins
}

// HandleCommand runs cmd and wraps its answer in a Value response (see Respond).
// On failure it gives an Exception command for the request's runtime beside the error.
func (h *Handler) HandleCommand(cmd *command.Command) (*command.Command, error) {
	response, err := h.Respond(cmd)
	if err != nil {
		return command.NewCommand(cmd.TargetRuntime, commandtype.Exception, nil), err
	}
	value := response.Value
	if response.IsReference {
		var key [ReferenceKeyLength]byte
		h.PutReferenceKey(key[:])
		value = string(key[:])
	}
	return command.NewCommand(cmd.TargetRuntime, commandtype.Value, &[]interface{}{value}), nil
}

// Response is the single value that answers a command: its result when that is a plain
// value, otherwise a reference key that stands for the result (see PutReferenceKey).
type Response struct {
	Value       interface{}
	IsReference bool
}

// Respond runs cmd and tells what answers it. It builds nothing on the heap beyond what
// the command's own handler does, so callers can encode the answer in place.
func (h *Handler) Respond(cmd *command.Command) (Response, error) {
	result, err := h.table.dispatch(cmd.CommandType, cmd)
	if err != nil {
		return Response{}, err
	}
	if isValueKind(result) {
		return Response{Value: result}, nil
	}
	return Response{IsReference: true}, nil
}

// PutReferenceKey writes a new reference key into dst[:ReferenceKeyLength], straight
// where the answer holds it.
func (h *Handler) PutReferenceKey(dst []byte) {
	putReferenceKey(h.keys, dst)
}

func isValueKind(v interface{}) bool {
	switch v.(type) {
	case bool, uint8, int64, int32, int8, string:
		return true
	}
	return false
}

// HandleCmd resolves the nested commands at the head of the payload, then processes cmd.
func (a *AbstractCommandHandler) HandleCmd(cmd *command.Command) (interface{}, error) {
	if err := a.iterate(cmd); err != nil {
		return nil, err
	}
	return a.CmdHandler.process(cmd)
}

// iterate replaces each leading nested command by a one-element list of its result. A
// nested command runs on the handler of the enclosing command's type, not its own.
func (a *AbstractCommandHandler) iterate(cmd *command.Command) error {
	table := a.table
	if table == nil {
		table = bridgeTable
	}
	for i := 0; i < len(cmd.Payload); i++ {
		nested, ok := cmd.Payload[i].(*command.Command)
		if !ok || nested == nil {
			return nil
		}
		result, err := table.dispatch(cmd.CommandType, nested)
		if err != nil {
			return err
		}
		cmd.Payload[i] = &[]interface{}{result}
	}
	return nil
}
