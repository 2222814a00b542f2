package handler

import (
	"debug/buildinfo"
	"errors"
	"fmt"
	"os"
	"plugin"
	"runtime"
	"sync"
	"sync/atomic"
	"syscall"
	"time"

	"quorvel/sdk/core/command"
)

// currentPlugin is the plug-in most recently opened by LoadLibrary or GetType; requests
// on other threads read and replace it.
var currentPlugin atomic.Pointer[plugin.Plugin]

var (
	errNoPlugin    = errors.New("no plugin loaded")
	errLoadFailure = errors.New("error while loading plugin")
)

// openPlugin opens path and makes the outcome current; a failed open leaves no plug-in current.
func openPlugin(path string) error {
	var p *plugin.Plugin
	var err error = errLoadFailure
	if isCheckedPlugin(path) {
		p, err = plugin.Open(path)
	}
	currentPlugin.Store(p)
	if err != nil {
		return errLoadFailure
	}
	return nil
}

// checkedPlugins holds the files that passed isPluginForThisRuntime, by identity, so
// that opening a plug-in again does not read it again; a replaced file is checked anew.
var checkedPlugins sync.Map

type fileIdentity struct {
	device, inode uint64
	size          int64
	modified      time.Time
}

func isCheckedPlugin(path string) bool {
	info, err := os.Stat(path)
	if err != nil {
		return false
	}
	stat, ok := info.Sys().(*syscall.Stat_t)
	if !ok {
		return false
	}
	id := fileIdentity{stat.Dev, stat.Ino, info.Size(), info.ModTime()}
	if _, ok := checkedPlugins.Load(id); ok {
		return true
	}
	if !isPluginForThisRuntime(path) {
		return false
	}
	checkedPlugins.Store(id, struct{}{})
	return true
}

// isPluginForThisRuntime tells whether path is a Go plug-in built by this runtime's Go
// version for its system. Go's loader must only see such files: once it has opened a
// shared object that brings no Go module of its own (a C library, a Go c-shared library,
// a library already in the process) while no plug-in is loaded, it ends the process.
func isPluginForThisRuntime(path string) bool {
	info, err := buildinfo.ReadFile(path)
	if err != nil || info.GoVersion != runtime.Version() {
		return false
	}
	want := map[string]string{"-buildmode": "plugin", "GOOS": runtime.GOOS, "GOARCH": runtime.GOARCH}
	for _, setting := range info.Settings {
		if value, ok := want[setting.Key]; ok && value == setting.Value {
			delete(want, setting.Key)
		}
	}
	return len(want) == 0
}

func lookupInCurrentPlugin(name string) (plugin.Symbol, error) {
	p := currentPlugin.Load()
	if p == nil {
		return nil, errNoPlugin
	}
	return p.Lookup(name)
}

// openPluginHandler serves LoadLibrary and GetType, which differ only in their message
// for a wrong payload and in the format that turns a value other than a text into a path.
type openPluginHandler struct {
	mismatch   error
	pathFormat string
}

var (
	loadLibraryHandler = &openPluginHandler{errors.New("loadLibrary payload parameters mismatch"), "%v"}
	getTypeHandler     = &openPluginHandler{errors.New("getType payload parameters mismatch"), "%s"}
)

// process opens the plug-in at the path of the only payload value and answers true.
func (h *openPluginHandler) process(cmd *command.Command) (interface{}, error) {
	if len(cmd.Payload) != 1 {
		return nil, h.mismatch
	}
	if err := openPlugin(asText(cmd.Payload[0], h.pathFormat)); err != nil {
		return nil, err
	}
	return true, nil
}

var errInvokeMismatch = errors.New("invokeStatciMethod payload parameters mismatch")

type InvokeStaticMethodHandler struct{}

// process calls an exported function of the current plug-in: `func()` when the payload
// holds only its name, else `func([]interface{}) []interface{}`, given one list whose
// only element is the list of the remaining payload values.
func (h *InvokeStaticMethodHandler) process(cmd *command.Command) (interface{}, error) {
	if len(cmd.Payload) == 0 {
		return nil, errInvokeMismatch
	}
	name := asText(cmd.Payload[0], "%s")
	symbol, err := lookupInCurrentPlugin(name)
	if err != nil {
		return nil, err
	}
	if len(cmd.Payload) == 1 {
		function, ok := symbol.(func())
		if !ok {
			return nil, shapeError(name, symbol, "func()")
		}
		// The empty list as a nil slice, which costs no allocation.
		return callCatchingPanic(func() []interface{} { function(); return nil })
	}
	function, ok := symbol.(func([]interface{}) []interface{})
	if !ok {
		return nil, shapeError(name, symbol, "func([]interface {}) []interface {}")
	}
	args := append([]interface{}{}, cmd.Payload[1:]...)
	return callCatchingPanic(func() []interface{} { return function([]interface{}{args}) })
}

// asText gives value as format prints it; a text is taken as it is.
func asText(value interface{}, format string) string {
	if text, ok := value.(string); ok {
		return text
	}
	return fmt.Sprintf(format, value)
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
