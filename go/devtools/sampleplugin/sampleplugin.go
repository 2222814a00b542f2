// Command sampleplugin is a development Go plug-in that the bridge's tests open. Build it
// with -buildmode=plugin, with the same Go toolchain and build flags as the bridge.
package main

// Ping is the shape of a function called without arguments.
func Ping() {}

// Echo is the shape of a function called with arguments: args holds one element, the
// list of the request's arguments, which Echo gives back.
func Echo(args []interface{}) []interface{} {
	if len(args) != 1 {
		return nil
	}
	values, _ := args[0].([]interface{})
	return values
}

// Fail panics, to show that a failing plug-in function fails only its own request.
func Fail() {
	panic("sampleplugin: Fail was called")
}

func main() {}
