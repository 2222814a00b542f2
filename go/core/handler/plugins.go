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

// currentPlugin is the bridge's own slot: the plug-in most recently opened by LoadLibrary
// or GetType of a request that runs against it; requests on other threads read and replace it.
var currentPlugin atomic.Pointer[plugin.Plugin]

var (
	errNoPlugin    = errors.New("no plugin loaded")
	errLoadFailure = errors.New("error while loading plugin")
)

// PluginSlot is where one request finds its current plug-in and puts the plug-ins its
// LoadLibrary and GetType commands open. The zero slot, and a nil one, is the bridge's own
// (currentPlugin). The other slots belong to one request on one thread and never touch the
// bridge's own: a caller in another process keeps its current plug-in itself and names it
// with each request (StartingWith).
type PluginSlot struct {
	start  slotStart
	path   string         // the current plug-in's path, "" for none
	plugin *plugin.Plugin // the plug-in at path once opened
	opened bool           // a command of this request opened a plug-in, or failed to
}

type slotStart uint8

const (
	fromBridgeSlot slotStart = iota // the bridge's own slot, read and replaced
	readingBridge                   // the bridge's own slot until the request opens one; never replaced
	fromPath                        // the plug-in at path, opened on first use
)

// ReadingBridgeSlot gives a slot that starts as the bridge's own current plug-in but keeps
// what its request opens to itself.
func ReadingBridgeSlot() PluginSlot {
	return PluginSlot{start: readingBridge}
}

// StartingWith gives a slot whose current plug-in is the one at path ("" for none), opened
// when the request first looks a function up: a request that only opens another costs nothing.
func StartingWith(path string) PluginSlot {
	return PluginSlot{start: fromPath, path: path}
}

// Opened tells whether the request opened a plug-in, or failed to, and if so the path of the
// plug-in current at its end ("" for none after a failed open), exactly as the handlers left it.
func (s *PluginSlot) Opened() (path string, opened bool) {
	if s == nil || s.start == fromBridgeSlot || !s.opened {
		return "", false
	}
	return s.path, true
}

// open opens path and makes the outcome current; a failed open leaves no plug-in current.
func (s *PluginSlot) open(path string) error {
	p, err := openChecked(path)
	if s == nil || s.start == fromBridgeSlot {
		currentPlugin.Store(p)
	} else {
		s.plugin, s.path, s.opened = p, "", true
		if p != nil {
			s.path = path
		}
	}
	return err
}

func (s *PluginSlot) current() (*plugin.Plugin, error) {
	if s == nil || s.start == fromBridgeSlot || s.start == readingBridge && !s.opened {
		if p := currentPlugin.Load(); p != nil {
			return p, nil
		}
		return nil, errNoPlugin
	}
	if s.plugin == nil && s.path != "" && !s.opened {
		p, err := openRemembered(s.path)
		if err != nil {
			return nil, err
		}
		s.plugin = p
	}
	if s.plugin == nil {
		return nil, errNoPlugin
	}
	return s.plugin, nil
}

// openChecked opens the plug-in at path, after checking that it is one Go's loader can take.
func openChecked(path string) (*plugin.Plugin, error) {
	if !isCheckedPlugin(path) {
		return nil, errLoadFailure
	}
	p, err := plugin.Open(path)
	if err != nil {
		return nil, errLoadFailure
	}
	openedPlugins.remember(path, p)
	return p, nil
}

// openedPlugins holds every plug-in opened so far by the path it was opened with. Go's
// loader never opens a path twice either, so a caller's remembered plug-in costs a lookup.
var openedPlugins = pluginsByPath{byPath: map[string]*plugin.Plugin{}}

type pluginsByPath struct {
	lock   sync.RWMutex
	byPath map[string]*plugin.Plugin
}

func (o *pluginsByPath) find(path string) *plugin.Plugin {
	o.lock.RLock()
	defer o.lock.RUnlock()
	return o.byPath[path]
}

// remember takes the lock only for a path not seen yet: opening a plug-in again is common.
func (o *pluginsByPath) remember(path string, p *plugin.Plugin) {
	if o.find(path) != nil {
		return
	}
	o.lock.Lock()
	defer o.lock.Unlock()
	o.byPath[path] = p
}

func openRemembered(path string) (*plugin.Plugin, error) {
	if p := openedPlugins.find(path); p != nil {
		return p, nil
	}
	return openChecked(path)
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

// openPluginHandler serves LoadLibrary and GetType, which differ only in their message
// for a wrong payload and in the format that turns a value other than a text into a path.
type openPluginHandler struct {
	mismatch   error
	pathFormat string
	plugins    *PluginSlot
}

var (
	loadLibraryMismatch = errors.New("loadLibrary payload parameters mismatch")
	getTypeMismatch     = errors.New("getType payload parameters mismatch")
)

// process opens the plug-in at the path of the only payload value and answers true.
func (h *openPluginHandler) process(cmd *command.Command) (interface{}, error) {
	if len(cmd.Payload) != 1 {
		return nil, h.mismatch
	}
	if err := h.plugins.open(asText(cmd.Payload[0], h.pathFormat)); err != nil {
		return nil, err
	}
	return true, nil
}

var errInvokeMismatch = errors.New("invokeStatciMethod payload parameters mismatch")

// InvokeStaticMethodHandler calls functions of the current plug-in of its slot; without
// one, of the bridge's own.
type InvokeStaticMethodHandler struct {
	plugins *PluginSlot
}

// process calls an exported function of the current plug-in: `func()` when the payload
// holds only its name, else `func([]interface{}) []interface{}`, given one list whose
// only element is the list of the remaining payload values.
func (h *InvokeStaticMethodHandler) process(cmd *command.Command) (interface{}, error) {
	if len(cmd.Payload) == 0 {
		return nil, errInvokeMismatch
	}
	name := asText(cmd.Payload[0], "%s")
	p, err := h.plugins.current()
	if err != nil {
		return nil, err
	}
	symbol, err := p.Lookup(name)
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
