package receiver

import (
	"os"
	"path/filepath"
	"testing"

	"quorvel/core/handler"
	"quorvel/internal/wiretest"
	"quorvel/sdk/core/commandtype"
)

// A request with a slot of its own reports what it opened through that slot, also when it
// fails, and reports nothing when it opened nothing or did not decode.
func TestRequestWithPluginsReportsWhatItOpened(t *testing.T) {
	plugin := os.Getenv("QUORVEL_SAMPLE_PLUGIN")
	if plugin == "" {
		t.Skip("QUORVEL_SAMPLE_PLUGIN not set; run through ctest")
	}
	missing := filepath.Join(t.TempDir(), "missing.so")
	cases := []struct {
		name       string
		start      handler.PluginSlot
		request    []byte
		wantOK     bool
		wantOpened bool
		wantPath   string
	}{
		{"load", handler.StartingWith(""), wiretest.Request(commandtype.LoadLibrary, plugin), true, true, plugin},
		{"failed load", handler.StartingWith(plugin), wiretest.Request(commandtype.LoadLibrary, missing), false, true, ""},
		{"invoke", handler.StartingWith(plugin), wiretest.Request(commandtype.InvokeStaticMethod, "Ping"), true, false, ""},
		{"invoke with none", handler.StartingWith(""), wiretest.Request(commandtype.InvokeStaticMethod, "Ping"), false, false, ""},
		{"undecodable", handler.StartingWith(""), wiretest.Request(commandtype.LoadLibrary, plugin)[:14], false, false, ""},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			slot := c.start
			grow := func(n int) []byte { return make([]byte, n) }
			_, err := processWithPluginsCatchingPanic(c.request, &slot, nil, grow)
			if (err == nil) != c.wantOK {
				t.Errorf("error %v", err)
			}
			if path, opened := slot.Opened(); opened != c.wantOpened || path != c.wantPath {
				t.Errorf("opened %v %q, want %v %q", opened, path, c.wantOpened, c.wantPath)
			}
		})
	}
}
