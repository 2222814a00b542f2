package transmitter

import (
	"os"
	"os/exec"
	"path/filepath"
	"strings"
	"testing"
)

const belowBase = "/Binaries/Native/Linux/X64/libQuorvelGoRuntimeNative.so"

const bothFunctions = `
int SendCommand(unsigned char* m, int n) { (void)m; return n + 1; }
int ReadResponse(unsigned char* m, int n) { (void)m; return n; }
`
const sendCommandOnly = `
int SendCommand(unsigned char* m, int n) { (void)m; return n + 1; }
`

// nativeCore builds a fixture native core library from source below a new base directory.
func nativeCore(t *testing.T, base, source string) string {
	t.Helper()
	cc, err := exec.LookPath("cc")
	if err != nil {
		t.Skip("no C compiler for the fixture library")
	}
	target := base + belowBase
	if err := os.MkdirAll(filepath.Dir(target), 0o755); err != nil {
		t.Fatal(err)
	}
	src := filepath.Join(t.TempDir(), "fixture.c")
	if err := os.WriteFile(src, []byte(source), 0o644); err != nil {
		t.Fatal(err)
	}
	if out, err := exec.Command(cc, "-shared", "-fPIC", "-o", target, src).CombinedOutput(); err != nil {
		t.Fatalf("building the fixture: %v\n%s", err, out)
	}
	return base
}

type state struct{ result, handle, send, read bool }

// importAndLook imports from path and gives the result with the binding it leaves.
func importAndLook(path string) state {
	result := importLibrary(path) == 0
	handle, send, read := binding()
	return state{result, handle, send, read}
}

func expect(t *testing.T, step string, got, want state) {
	t.Helper()
	if got != want {
		t.Errorf("%s: got %+v, want %+v", step, got, want)
	}
}

// Runs first: start-up binds the native core library when the build has put one below
// the base directory (the native core, through a link that CMake places).
func TestStartUpBinding(t *testing.T) {
	wd, _ := os.Getwd()
	if binariesPath != filepath.Join(wd, "..", "..") {
		t.Errorf("base directory %q, want two levels above %q", binariesPath, wd)
	}
	if _, err := os.Stat(binariesPath + belowBase); err != nil {
		t.Skip("no native core library below the base directory; the build links the native core there")
	}
	handle, send, read := binding()
	if !handle || !send || !read {
		t.Errorf("not bound at start-up: handle %v, SendCommand %v, ReadResponse %v", handle, send, read)
	}
}

func TestImportLibraryAndExportedFunctions(t *testing.T) {
	t.Run("missing library, then retried", func(t *testing.T) {
		unbind()
		base := t.TempDir()
		expect(t, "missing", importAndLook(base), state{})
		nativeCore(t, base, bothFunctions)
		expect(t, "after the library appears", importAndLook(base), state{true, true, true, true})
	})
	t.Run("library without ReadResponse", func(t *testing.T) {
		unbind()
		half := nativeCore(t, t.TempDir(), sendCommandOnly)
		full := nativeCore(t, t.TempDir(), bothFunctions)
		expect(t, "first call", importAndLook(half), state{false, true, true, false})
		// The handle is set, so a complete library elsewhere is not loaded.
		expect(t, "second call", importAndLook(full), state{false, true, true, false})
	})
	t.Run("bound once", func(t *testing.T) {
		unbind()
		full := nativeCore(t, t.TempDir(), bothFunctions)
		expect(t, "first call", importAndLook(full), state{true, true, true, true})
		expect(t, "call with a missing library", importAndLook(t.TempDir()), state{true, true, true, true})
	})
}

// The full path must fit 1024 characters with its terminating zero: 1023 characters load,
// longer bases give 1 and load nothing, however long.
func TestPathLengthLimit(t *testing.T) {
	root := t.TempDir()
	// baseOfLength gives a directory path of exactly n characters below root.
	baseOfLength := func(n int) string {
		base := root
		for left := n - len(base); left > 0; left = n - len(base) {
			chunk := min(201, left)
			if left-chunk == 1 {
				chunk-- // leave room for a last "/d"
			}
			base += "/" + strings.Repeat("d", chunk-1)
		}
		return base
	}
	fits := 1023 - len(belowBase)
	if len(root)+2 >= fits {
		t.Skip("temporary directory too long for this test")
	}
	unbind()
	expect(t, "full path of 1023 characters", importAndLook(nativeCore(t, baseOfLength(fits), bothFunctions)), state{true, true, true, true})
	for _, n := range []int{fits + 1, 5000} {
		unbind()
		base := strings.Repeat("/x", n)[:n]
		expect(t, "too long", importAndLook(base), state{})
	}
	// A library also at the path cut to 1023 characters would be loaded by a truncating copy.
	unbind()
	tooLong := nativeCore(t, baseOfLength(fits+1), bothFunctions)
	full := tooLong + belowBase
	if err := os.Link(full, full[:len(full)-1]); err != nil {
		t.Fatal(err)
	}
	expect(t, "too long, with the library there", importAndLook(tooLong), state{})
}
