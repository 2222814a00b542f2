// Command emptyexport is a c-shared library with one empty exported function: the
// baseline cost of a call from C into Go, for the bridge's benchmarks.
package main

import "C"

//export Empty
func Empty() {}

func main() {}
