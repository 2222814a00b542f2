// Package handler carries out decoded commands inside the Go runtime.
package handler

import (
	"fmt"

	"quorvel/sdk/core/command"
	"quorvel/sdk/core/commandtype"
)

// ICommandHandler is one concrete handler.
type ICommandHandler interface {
	process(cmd *command.Command) (interface{}, error)
}

// AbstractCommandHandler is the frame shared by all handlers: it resolves nested
// commands at the head of the payload, then runs the concrete handler.
type AbstractCommandHandler struct {
	CmdHandler ICommandHandler
	// requiredParamsNumber stays 0: each concrete handler checks its own payload count.
	requiredParamsNumber uint8
	HandlerDict          map[uint8]*AbstractCommandHandler
}

// Handler picks the handler registered for a command's type.
type Handler struct {
	HandlerDict map[uint8]*AbstractCommandHandler
}

func NewHandler() *Handler {
	return &Handler{HandlerDict: newHandlerDict()}
}

func newHandlerDict() map[uint8]*AbstractCommandHandler {
	return map[uint8]*AbstractCommandHandler{
		commandtype.LoadLibrary:        {CmdHandler: &LoadLibraryHandler{}},
		commandtype.InvokeStaticMethod: {CmdHandler: &InvokeStaticMethodHandler{}},
		commandtype.GetType:            {CmdHandler: &GetTypeHandler{}},
	}
}

// HandleCommand runs cmd and wraps its result in a Value response. Results of the plain
// value kinds travel as values, anything else as the UUID text under which it is cached.
// On failure it gives an Exception command for the request's runtime beside the error.
func (h *Handler) HandleCommand(cmd *command.Command) (*command.Command, error) {
	result, err := h.handle(cmd)
	if err != nil {
		return command.NewCommand(cmd.TargetRuntime, commandtype.Exception, nil), err
	}
	if !isValueKind(result) {
		result = NewReferenceCache().CacheReference(result)
	}
	return command.NewCommand(cmd.TargetRuntime, commandtype.Value, &[]interface{}{result}), nil
}

func (h *Handler) handle(cmd *command.Command) (interface{}, error) {
	return dispatch(h.HandlerDict, cmd.CommandType, cmd)
}

// dispatch runs cmd on the handler that table registers for commandType.
func dispatch(table map[uint8]*AbstractCommandHandler, commandType uint8, cmd *command.Command) (interface{}, error) {
	handler, ok := table[commandType]
	if !ok {
		return nil, fmt.Errorf("no handler for command type %d", commandType)
	}
	return handler.HandleCmd(cmd)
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
	a.HandlerDict = newHandlerDict()
	if err := a.iterate(cmd); err != nil {
		return nil, err
	}
	return a.CmdHandler.process(cmd)
}

// iterate replaces each leading nested command by a one-element list of its result. A
// nested command runs on the handler of the enclosing command's type, not its own.
func (a *AbstractCommandHandler) iterate(cmd *command.Command) error {
	for i := 0; i < len(cmd.Payload); i++ {
		nested, ok := cmd.Payload[i].(*command.Command)
		if !ok || nested == nil {
			return nil
		}
		result, err := dispatch(a.HandlerDict, cmd.CommandType, nested)
		if err != nil {
			return err
		}
		cmd.Payload[i] = &[]interface{}{result}
	}
	return nil
}
