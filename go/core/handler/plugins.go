package handler

import (
	"errors"
	"fmt"
	"plugin"
	"sync"

	"quorvel/sdk/core/command"
)

// currentPlugin is the plug-in most recently opened by LoadLibrary or GetType; requests
// on other threads read and replace it, so it sits behind a lock.
var currentPlugin struct {
	sync.RWMutex
	plugin_ *plugin.Plugin
}

var errNoPlugin = errors.New("no plugin loaded")

// openPlugin opens path and makes the outcome current; a failed open leaves no plug-in current.
func openPlugin(path string) error {
	p, err := plugin.Open(path)
	currentPlugin.Lock()
	currentPlugin.plugin_ = p
	currentPlugin.Unlock()
	if err != nil {
		return errors.New("error while loading plugin")
	}
	return nil
}

func lookupInCurrentPlugin(name string) (plugin.Symbol, error) {
	currentPlugin.RLock()
	p := currentPlugin.plugin_
	currentPlugin.RUnlock()
	if p == nil {
		return nil, errNoPlugin
	}
	return p.Lookup(name)
}

type LoadLibraryHandler struct {
	AbstractCommandHandler
}

func (h *LoadLibraryHandler) process(cmd *command.Command) (interface{}, error) {
	if len(cmd.Payload) != 1 {
		return nil, errors.New("loadLibrary payload parameters mismatch")
	}
	if err := openPlugin(fmt.Sprintf("%v", cmd.Payload[0])); err != nil {
		return nil, err
	}
	return true, nil
}

type GetTypeHandler struct {
	AbstractCommandHandler
}

func (h *GetTypeHandler) process(cmd *command.Command) (interface{}, error) {
	if len(cmd.Payload) != 1 {
		return nil, errors.New("getType payload parameters mismatch")
	}
	if err := openPlugin(fmt.Sprintf("%s", cmd.Payload[0])); err != nil {
		return nil, err
	}
	return true, nil
}

type InvokeStaticMethodHandler struct {
	AbstractCommandHandler
}

// process calls an exported function of the current plug-in: `func()` when the payload
// holds only its name, else `func([]interface{}) []interface{}`, given one list whose
// only element is the list of the remaining payload values.
func (h *InvokeStaticMethodHandler) process(cmd *command.Command) (interface{}, error) {
	if len(cmd.Payload) == 0 {
		return nil, errors.New("invokeStatciMethod payload parameters mismatch")
	}
	name := fmt.Sprintf("%s", cmd.Payload[0])
	symbol, err := lookupInCurrentPlugin(name)
	if err != nil {
		return nil, err
	}
	if len(cmd.Payload) == 1 {
		function, ok := symbol.(func())
		if !ok {
			return nil, shapeError(name, symbol, "func()")
		}
		return callCatchingPanic(func() []interface{} { function(); return []interface{}{} })
	}
	function, ok := symbol.(func([]interface{}) []interface{})
	if !ok {
		return nil, shapeError(name, symbol, "func([]interface {}) []interface {}")
	}
	args := append([]interface{}{}, cmd.Payload[1:]...)
	return callCatchingPanic(func() []interface{} { return function([]interface{}{args}) })
}

func shapeError(name string, symbol plugin.Symbol, want string) error {
	return fmt.Errorf("symbol %s is a %T, not a %s", name, symbol, want)
}

// callCatchingPanic turns a panic inside plug-in code into an error of this request.
func callCatchingPanic(call func() []interface{}) (result []interface{}, err error) {
	defer func() {
		if r := recover(); r != nil {
			err = fmt.Errorf("plugin function panicked: %v", r)
		}
	}()
	return call(), nil
}
