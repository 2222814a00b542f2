package handler

import (
	"fmt"
	"os"
	"os/exec"
	"path/filepath"
	"strings"
	"testing"

	"quorvel/sdk/core/commandtype"
)

// openInChildVariable names the file that TestOpenInChild opens, in a child process.
const openInChildVariable = "QUORVEL_OPEN_IN_CHILD"

// A shared object that is not a Go plug-in for this runtime once ended the whole process
// ("fatal error: runtime: no plugin module data"), which no recover can stop; so each
// file is opened in a child process of this test binary, which must live to answer.
func TestOpeningWhatIsNotAPluginFailsOnlyTheRequest(t *testing.T) {
	dir := t.TempDir()
	goLibrary := filepath.Join(dir, "libEmptyExport.so")
	build := exec.Command("go", "build", "-buildmode=c-shared", "-o", goLibrary, "quorvel/devtools/emptyexport")
	if out, err := build.CombinedOutput(); err != nil {
		t.Fatalf("building a Go c-shared library: %v\n%s", err, out)
	}
	text := filepath.Join(dir, "notes.so")
	if err := os.WriteFile(text, []byte("not a library\n"), 0o644); err != nil {
		t.Fatal(err)
	}
	cases := map[string]string{
		"a C library":            cLibrary(t),
		"a Go c-shared library":  goLibrary,
		"a file that is not ELF": text,
		"a directory":            dir,
	}
	for name, path := range cases {
		for _, ct := range []uint8{commandtype.LoadLibrary, commandtype.GetType} {
			t.Run(fmt.Sprintf("%s, type %d", name, ct), func(t *testing.T) {
				child := exec.Command(os.Args[0], "-test.run=^TestOpenInChild$", "-test.v")
				child.Env = append(os.Environ(), fmt.Sprintf("%s=%d:%s", openInChildVariable, ct, path))
				out, err := child.CombinedOutput()
				if err != nil || !strings.Contains(string(out), "answer: error while loading plugin") {
					t.Errorf("child process: %v\n%s", err, out)
				}
			})
		}
	}
}

func TestOpenInChild(t *testing.T) {
	request, ok := os.LookupEnv(openInChildVariable)
	if !ok {
		t.Skip("run by TestOpeningWhatIsNotAPluginFailsOnlyTheRequest")
	}
	var ct uint8
	var path string
	if _, err := fmt.Sscanf(request, "%d:", &ct); err != nil {
		t.Fatal(err)
	}
	path = request[strings.IndexByte(request, ':')+1:]
	_, err := NewHandler().HandleCommand(cmd(ct, path))
	fmt.Printf("answer: %v\n", err)
}

// cLibrary gives the path of a C library that every Linux system has.
func cLibrary(t *testing.T) string {
	for _, path := range []string{"/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6", "/lib64/libm.so.6", "/usr/lib64/libm.so.6"} {
		if _, err := os.Stat(path); err == nil {
			return path
		}
	}
	t.Skip("no libm.so.6 found")
	return ""
}
