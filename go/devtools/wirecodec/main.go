// Command wirecodec runs messages through the Go codec for the cross-runtime conformance
// test: it reads one message per line of standard input as hex and prints, per line, the
// Go codec's re-encoding of the decoded tree as hex, or "error: " and the codec's error.
// The message is re-encoded with its own header bytes 1 to 8 (runtime version, connection
// type, address, port), so any difference comes from the codec itself.
package main

import (
	"bufio"
	"encoding/hex"
	"fmt"
	"net"
	"os"
	"strings"

	"quorvel/core/protocol/commanddeserializer"
	"quorvel/core/protocol/commandserializer"
	"quorvel/sdk/core/connectiondata"
)

func reencode(message []byte) ([]byte, error) {
	root, err := commanddeserializer.NewCommandDeserializer(message).Decode()
	if err != nil {
		return nil, err
	}
	connData := connectiondata.ConnectionData{
		IpAddress: net.IPv4(message[3], message[4], message[5], message[6]),
		Port:      uint16(message[7]) | uint16(message[8])<<8,
	}
	return commandserializer.NewCommandSerializer().Encode(root, message[2], connData, message[1])
}

func main() {
	in := bufio.NewScanner(os.Stdin)
	in.Buffer(nil, 64<<20)
	out := bufio.NewWriter(os.Stdout)
	defer out.Flush()
	for in.Scan() {
		message, err := hex.DecodeString(strings.ReplaceAll(in.Text(), " ", ""))
		if err == nil {
			message, err = reencode(message)
		}
		if err != nil {
			fmt.Fprintf(out, "error: %v\n", err)
			continue
		}
		fmt.Fprintln(out, hex.EncodeToString(message))
	}
	if err := in.Err(); err != nil {
		fmt.Fprintf(os.Stderr, "wirecodec: %v\n", err)
		os.Exit(1)
	}
}
