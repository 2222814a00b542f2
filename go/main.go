// Command quorvel is built with -buildmode=c-shared into libQuorvelGoRuntime.so; all its
// work is reached through the C entry points of the packages it links in.
package main

import (
	_ "quorvel/core/receiver"
	_ "quorvel/core/transmitter"
)

func main() {}
