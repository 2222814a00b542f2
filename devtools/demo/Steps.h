#pragma once

#include <filesystem>

#include "DemoOutput.h"

// Each step prints what it sends and receives and records its expected answers.

// Node.js: an application of the npm package installed in the base directory asks the
// package's in-process C++ bridge to load a library.
void RunNodejsStep(const std::filesystem::path& base, Checklist& checklist);

// C++ client: Transmitter::Initialize and Interpreter::Execute through the C++ core into
// the Go bridge: open the sample plug-in, then call its functions.
void RunGoClientStep(const std::filesystem::path& base, Checklist& checklist);

// C++ client in this process, quorvel-host in another: starts the installation's host on a
// free loopback port with a token and the plug-in folder allowed, calls the sample plug-in
// through it over gRPC, then stops it with SIGTERM.
void RunRemoteStep(const std::filesystem::path& base, Checklist& checklist);

// Both bridges loaded as the native core loads them, asked for their heartbeat.
void RunHeartBeatStep(const std::filesystem::path& base, Checklist& checklist);
