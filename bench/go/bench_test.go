package bench

import (
	"os"
	"testing"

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

func BenchmarkEmptyExport(b *testing.B) {
	b.ReportAllocs()
	CallEmptyExport(b.N)
}

func BenchmarkInvokeStaticMethodWithoutArguments(b *testing.B) {
	samplePlugin(b)
	message := request(b, commandtype.InvokeStaticMethod, "Ping")
	b.ReportAllocs()
	b.ResetTimer()
	if err := SendRequests(message, b.N); err != nil {
		b.Fatal(err)
	}
}

func BenchmarkLoadLibraryAlreadyLoaded(b *testing.B) {
	load := samplePlugin(b)
	b.ReportAllocs()
	b.ResetTimer()
	if err := SendRequests(load, b.N); err != nil {
		b.Fatal(err)
	}
}
