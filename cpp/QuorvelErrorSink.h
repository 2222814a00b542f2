#pragma once

#include <string>

// Where QuorvelCppException reports each message on construction. Process-wide and
// replaceable, so that tests and tools can record or silence the bridge's failures.
using QuorvelErrorSink = void (*)(const std::string& message);

// The sink in force unless another is installed: appends "<date and time>\tThread ID:
// <id>\t<message>" to "_QuorvelCppErrorLogger_<date>.txt" in the current directory, writes
// the same line to standard error and pauses the thread for 500 ms. A log that cannot be
// opened as a regular file (missing permission, a directory, a FIFO, a symbolic link) gets
// nothing: no line, no standard error output, no pause.
void QuorvelDailyLogSink(const std::string& message);

// Installs `sink` (null restores QuorvelDailyLogSink) and returns the sink it replaces.
// Safe to call while other threads raise exceptions.
QuorvelErrorSink SetQuorvelErrorSink(QuorvelErrorSink sink);

// Hands the message to the sink in force.
void ReportToQuorvelErrorSink(const std::string& message);
