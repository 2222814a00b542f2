// Package connectiondata holds the connection record of message header bytes 3 to 8.
package connectiondata

import "net"

type ConnectionData struct {
	// IpAddress is an IPv4 address, usually in its 16-byte IPv4-mapped form.
	IpAddress net.IP
	Port      uint16
}
