// Command recordplugin is a test-only Go plug-in that leaves a trace of every call in the
// host that carried it out, so that tests of several hosts can tell which host served which
// call, and whether any call ran twice. Build it with -buildmode=plugin.
package main

import (
	"os"
	"strconv"
	"time"
)

// Record appends its first argument, the call's name, and the time it ran (milliseconds since
// the Unix epoch) as one line "name time" to calls.log in the process's working directory,
// then sleeps for its second argument in milliseconds, so that a test can keep a call in
// flight. The line is written before the sleep: a call recorded by a host that was then
// killed was in flight on it. A third argument, if any, only makes the request larger.
func Record(args []interface{}) []interface{} {
	values, _ := args[0].([]interface{})
	if len(values) != 2 && len(values) != 3 {
		panic("Record takes a name, a delay in milliseconds and optional padding")
	}
	name, _ := values[0].(string)
	delay, _ := values[1].(int32)
	log, err := os.OpenFile("calls.log", os.O_WRONLY|os.O_APPEND|os.O_CREATE, 0o644)
	if err != nil {
		panic(err)
	}
	// One write per line: lines of calls running at once do not mix.
	_, err = log.WriteString(name + " " + strconv.FormatInt(time.Now().UnixMilli(), 10) + "\n")
	log.Close()
	if err != nil {
		panic(err)
	}
	time.Sleep(time.Duration(delay) * time.Millisecond)
	return nil
}

func main() {}
