package bench

import (
	"os"
	"syscall"
	"testing"
	"time"

	"quorvel/core/protocol/commandserializer"
	"quorvel/sdk/core/command"
	"quorvel/sdk/core/commandtype"
	"quorvel/sdk/core/connectiondata"
)

func request(b *testing.B, commandType uint8, payload ...interface{}) []byte {
	b.Helper()
	message, err := commandserializer.NewCommandSerializer().Encode(
		command.NewCommand(1, commandType, &payload), 0, connectiondata.ConnectionData{}, 0)
	if err != nil {
		b.Fatal(err)
	}
	return message
}

// samplePlugin loads the plug-in named by QUORVEL_SAMPLE_PLUGIN and gives its load request.
func samplePlugin(b *testing.B) []byte {
	path := os.Getenv("QUORVEL_SAMPLE_PLUGIN")
	if path == "" {
		b.Skip("QUORVEL_SAMPLE_PLUGIN not set; run through bench/go/run.sh")
	}
	load := request(b, commandtype.LoadLibrary, path)
	if err := SendRequests(load, 1); err != nil {
		b.Fatalf("loading %s: %v", path, err)
	}
	return load
}

// measure runs calls and reports the process CPU time per call beside Go's wall time:
// on a shared machine the wall time also counts the time other processes ran.
func measure(b *testing.B, calls func() error) {
	b.ReportAllocs()
	b.ResetTimer()
	before := processCPUTime(b)
	if err := calls(); err != nil {
		b.Fatal(err)
	}
	b.ReportMetric(float64(processCPUTime(b)-before)/float64(b.N), "cpu-ns/op")
}

func processCPUTime(b *testing.B) time.Duration {
	var usage syscall.Rusage
	if err := syscall.Getrusage(syscall.RUSAGE_SELF, &usage); err != nil {
		b.Fatal(err)
	}
	return time.Duration(usage.Utime.Nano() + usage.Stime.Nano())
}

func BenchmarkEmptyExport(b *testing.B) {
	measure(b, func() error { CallEmptyExport(b.N); return nil })
}

func BenchmarkInvokeStaticMethodWithoutArguments(b *testing.B) {
	samplePlugin(b)
	message := request(b, commandtype.InvokeStaticMethod, "Ping")
	measure(b, func() error { return SendRequests(message, b.N) })
}

func BenchmarkLoadLibraryAlreadyLoaded(b *testing.B) {
	load := samplePlugin(b)
	measure(b, func() error { return SendRequests(load, b.N) })
}
