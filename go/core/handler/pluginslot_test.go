package handler

import (
	"errors"
	"fmt"
	"path/filepath"
	"sync"
	"testing"

	"quorvel/sdk/core/command"
	"quorvel/sdk/core/commandtype"
)

// runIn carries cmd out on a handler whose requests start from slot, and gives the slot as
// the request left it.
func runIn(slot PluginSlot, c *command.Command) (PluginSlot, error) {
	h := NewHandler()
	h.UsePlugins(slot)
	_, err := h.HandleCommand(c)
	return h.Plugins(), err
}

// A request with a slot of its own opens plug-ins exactly as the handlers do in the bridge's
// own slot, and reports what is current at its end; the bridge's own slot stays as it was.
func TestRequestSlotFollowsTheHandlers(t *testing.T) {
	sample := samplePlugin(t)
	missing := filepath.Join(t.TempDir(), "missing.so")
	// A LoadLibrary whose value is a nested GetType: the nested command runs on the
	// LoadLibrary handler and opens the sample, then the outer command opens the text of
	// the nested result, which is no file.
	nestedOpen := cmd(commandtype.LoadLibrary, cmd(commandtype.GetType, sample))
	// A nested LoadLibrary inside an InvokeStaticMethod runs on the invoke handler: it
	// looks a function up by the path's text, and opens nothing.
	nestedInInvoke := cmd(commandtype.InvokeStaticMethod, cmd(commandtype.LoadLibrary, sample), "Echo")
	cases := []struct {
		name       string
		slot       PluginSlot
		cmd        *command.Command
		wantErr    error // nil: success; errAny: some error
		wantOpened bool
		wantPath   string
	}{
		{"invoke against the remembered plug-in", StartingWith(sample), cmd(commandtype.InvokeStaticMethod, "Ping"), nil, false, ""},
		{"invoke with none current", StartingWith(""), cmd(commandtype.InvokeStaticMethod, "Ping"), errNoPlugin, false, ""},
		{"invoke against a plug-in that is gone", StartingWith(missing), cmd(commandtype.InvokeStaticMethod, "Ping"), errLoadFailure, false, ""},
		{"load", StartingWith(""), cmd(commandtype.LoadLibrary, sample), nil, true, sample},
		{"get type", StartingWith(missing), cmd(commandtype.GetType, sample), nil, true, sample},
		{"failed load leaves none", StartingWith(sample), cmd(commandtype.LoadLibrary, missing), errLoadFailure, true, ""},
		{"load without a path opens nothing", StartingWith(sample), cmd(commandtype.LoadLibrary), errAny, false, ""},
		{"nested open, then a failed one", StartingWith(""), nestedOpen, errLoadFailure, true, ""},
		{"nested command of an invoke opens nothing", StartingWith(sample), nestedInInvoke, errAny, false, ""},
		{"reading the bridge's slot", ReadingBridgeSlot(), cmd(commandtype.InvokeStaticMethod, "Ping"), nil, false, ""},
		{"reading the bridge's slot, failed load", ReadingBridgeSlot(), cmd(commandtype.LoadLibrary, missing), errLoadFailure, true, ""},
	}
	loadSample(t)
	bridgeBefore := currentPlugin.Load()
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			slot, err := runIn(c.slot, c.cmd)
			switch {
			case c.wantErr == nil && err != nil, c.wantErr == errAny && err == nil,
				c.wantErr != nil && c.wantErr != errAny && !errors.Is(err, c.wantErr):
				t.Errorf("error %v, want %v", err, c.wantErr)
			}
			if path, opened := slot.Opened(); opened != c.wantOpened || path != c.wantPath {
				t.Errorf("opened %v %q, want %v %q", opened, path, c.wantOpened, c.wantPath)
			}
			if currentPlugin.Load() != bridgeBefore {
				t.Error("the bridge's own slot changed")
			}
		})
	}
}

var errAny = errors.New("any error")

// After a failed open, later commands of the same request find no plug-in, even though the
// request started with one; after the bridge's own slot is emptied, a remembered plug-in
// still serves.
func TestRequestSlotAfterAFailedOpen(t *testing.T) {
	sample := samplePlugin(t)
	h := NewHandler()
	h.UsePlugins(StartingWith(sample))
	if _, err := h.HandleCommand(cmd(commandtype.LoadLibrary, filepath.Join(t.TempDir(), "missing.so"))); err == nil {
		t.Fatal("opening a missing file succeeded")
	}
	if _, err := h.HandleCommand(cmd(commandtype.InvokeStaticMethod, "Ping")); !errors.Is(err, errNoPlugin) {
		t.Errorf("invoke after a failed open: %v", err)
	}

	if _, err := NewHandler().HandleCommand(cmd(commandtype.LoadLibrary, "/")); err == nil {
		t.Fatal("opening / succeeded")
	}
	defer loadSample(t)
	if _, err := runIn(StartingWith(sample), cmd(commandtype.InvokeStaticMethod, "Ping")); err != nil {
		t.Errorf("the remembered plug-in with the bridge's slot empty: %v", err)
	}
}

// Requests of callers with different current plug-ins run at once on many goroutines:
// each sees its own, whatever the others open.
func TestRequestSlotsAreIsolated(t *testing.T) {
	sample := samplePlugin(t)
	missing := filepath.Join(t.TempDir(), "missing.so")
	const goroutines, calls = 8, 200
	failures := make(chan string, goroutines*calls)
	var wg sync.WaitGroup
	for g := 0; g < goroutines; g++ {
		wg.Add(1)
		go func(withPlugin bool) {
			defer wg.Done()
			slot := StartingWith("")
			for i := 0; i < calls; i++ {
				var c *command.Command
				switch {
				case i%10 == 0 && withPlugin:
					c = cmd(commandtype.LoadLibrary, sample)
				case i%10 == 0:
					c = cmd(commandtype.LoadLibrary, missing)
				default:
					c = cmd(commandtype.InvokeStaticMethod, "Ping")
				}
				next, err := runIn(slot, c)
				if path, opened := next.Opened(); opened {
					slot = StartingWith(path)
				}
				if (err == nil) != withPlugin {
					failures <- fmt.Sprint(err)
				}
			}
		}(g%2 == 0)
	}
	wg.Wait()
	close(failures)
	for failure := range failures {
		t.Errorf("a call saw another caller's plug-in: %v", failure)
	}
}
