// Package interpreter turns one request message into one response message.
package interpreter

import (
	"net"

	"quorvel/core/handler"
	"quorvel/core/protocol/commanddeserializer"
	"quorvel/core/protocol/commandserializer"
	"quorvel/sdk/core/connectiondata"
)

// Interpreter keeps nothing between requests; each request gets its own codec and handlers.
type Interpreter struct{}

// Process decodes the request, carries it out and encodes the response. The response
// copies the request's connection type (byte 2) and carries runtime version 0 and 0.0.0.0:0.
func (i *Interpreter) Process(messageByteArray []byte) ([]byte, error) {
	receivedCommand, err := commanddeserializer.NewCommandDeserializer(messageByteArray).Decode()
	if err != nil {
		return nil, err
	}
	responseCommand, err := handler.NewHandler().HandleCommand(receivedCommand)
	if err != nil {
		return nil, err
	}
	connData := connectiondata.ConnectionData{IpAddress: net.IPv4(0, 0, 0, 0), Port: 0}
	encodedCmd, err := commandserializer.NewCommandSerializer().Encode(responseCommand, messageByteArray[2], connData, 0)
	if err != nil {
		return nil, err
	}
	return encodedCmd, nil
}
