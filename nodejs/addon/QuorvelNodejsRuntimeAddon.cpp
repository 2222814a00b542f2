// QuorvelNodejsRuntimeAddon: lets JavaScript load the Node.js runtime's native core library
// from a base directory it names (initializeTransmitter) and hand it request messages
// (sendCommand). Messages are opaque bytes here; the addon neither reads nor checks them.
#include "NativeLibraryLoader.h"

#include <node.h>
#include <node_version.h>
#include <v8.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using QuorvelNodejsPlatform::FindNativeFunction;
using QuorvelNodejsPlatform::NativeLibraryHandle;

using NativeCoreFunction = int (*)(unsigned char*, int);

constexpr const char* kNativeLibraryTail = "\\Binaries\\Native\\Windows\\X64\\QuorvelNodejsRuntimeNative.dll";
constexpr const char* kLibnodeTail = "\\Binaries\\Native\\Windows\\X64\\libnode.dll";

// Process-wide, kept until the process ends. Every step of initializeTransmitter stores its
// result at once, so a later failing call leaves what it did not reach in place.
std::string nativeLibraryPath;
std::string libnodePath;
NativeLibraryHandle libnodeHandle = nullptr;
NativeLibraryHandle nativeLibraryHandle = nullptr;
NativeCoreFunction sendCommandFunction = nullptr;
NativeCoreFunction readResponseFunction = nullptr;

v8::Local<v8::String> ToJsString(v8::Isolate* isolate, const std::string& text) {
  // Only a text beyond V8's string length limit fails; it becomes an empty message.
  return v8::String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal, static_cast<int>(text.size()))
      .FromMaybe(v8::String::Empty(isolate));
}

void ThrowTypeError(v8::Isolate* isolate, const std::string& message) {
  isolate->ThrowException(v8::Exception::TypeError(ToJsString(isolate, message)));
}

void ThrowRangeError(v8::Isolate* isolate, const std::string& message) {
  isolate->ThrowException(v8::Exception::RangeError(ToJsString(isolate, message)));
}

void ThrowError(v8::Isolate* isolate, const std::string& message) {
  isolate->ThrowException(v8::Exception::Error(ToJsString(isolate, message)));
}

NativeLibraryHandle LoadNativeLibrary(const std::string& path) {
  // The loader takes a C string: a path with a NUL inside would silently load a shorter one.
  if (path.find('\0') != std::string::npos) {
    return nullptr;
  }
  return QuorvelNodejsPlatform::LoadNativeLibrary(path);
}

NativeCoreFunction FindNativeCoreFunction(const char* name) {
  return reinterpret_cast<NativeCoreFunction>(FindNativeFunction(nativeLibraryHandle, name));
}

// initializeTransmitter(baseDirectory): loads libnode.dll and then the native core library from
// below baseDirectory and binds SendCommand and ReadResponse. Returns false once bound.
void InitializeTransmitter(const v8::FunctionCallbackInfo<v8::Value>& args) {
  v8::Isolate* isolate = args.GetIsolate();
  if (args.Length() != 1 || !args[0]->IsString()) {
    ThrowTypeError(isolate, "Wrong number of arguments or wrong argument types.");
    return;
  }
  const v8::String::Utf8Value baseDirectoryText(isolate, args[0]);
  const std::string baseDirectory(*baseDirectoryText, baseDirectoryText.length());
  nativeLibraryPath = baseDirectory + kNativeLibraryTail;
  libnodePath = baseDirectory + kLibnodeTail;

  // The native core imports libnode.dll, so that one has to be in the process first.
  libnodeHandle = LoadNativeLibrary(libnodePath);
  if (libnodeHandle == nullptr) {
    ThrowError(isolate, std::string("libnode.dll library not found in: ") + " " + libnodePath);
    return;
  }
  nativeLibraryHandle = LoadNativeLibrary(nativeLibraryPath);
  if (nativeLibraryHandle == nullptr) {
    ThrowError(isolate, std::string("Native library not found in: ") + " " + nativeLibraryPath);
    return;
  }
  sendCommandFunction = FindNativeCoreFunction("SendCommand");
  readResponseFunction = FindNativeCoreFunction("ReadResponse");
  if (sendCommandFunction == nullptr || readResponseFunction == nullptr) {
    ThrowError(isolate, "Proper functions not found in native library");
    return;
  }
  args.GetReturnValue().Set(false);
}

// Each element goes through ToUint32 and keeps its low 8 bits (Int8Array -1 -> 255,
// Uint16Array 258 -> 2). False when a conversion throws (BigInt elements); the exception is
// then pending.
bool ReadMessageBytes(v8::Local<v8::Context> context, v8::Local<v8::TypedArray> message,
                      std::vector<unsigned char>& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    v8::HandleScope elementScope(context->GetIsolate());
    v8::Local<v8::Value> element;
    uint32_t value = 0;
    if (!message->Get(context, static_cast<uint32_t>(i)).ToLocal(&element) ||
        !element->Uint32Value(context).To(&value)) {
      return false;
    }
    bytes[i] = static_cast<unsigned char>(value & 0xFF);
  }
  return true;
}

// sendCommand(typedArray): hands the message to the native core and returns the response
// message as an array of numbers 0..255, or -1 for an empty message.
void SendCommand(const v8::FunctionCallbackInfo<v8::Value>& args) {
  v8::Isolate* isolate = args.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  if (args.Length() < 1 || !args[0]->IsTypedArray()) {
    ThrowTypeError(isolate, "sendCommand expects a typed array holding the message bytes.");
    return;
  }
  const v8::Local<v8::TypedArray> message = args[0].As<v8::TypedArray>();
  const std::size_t messageLength = message->Length();
  if (messageLength == 0) {
    args.GetReturnValue().Set(-1);
    return;
  }
  if (sendCommandFunction == nullptr || readResponseFunction == nullptr) {
    ThrowError(isolate, "Native library not initialized: call initializeTransmitter first.");
    return;
  }
  if (messageLength > INT_MAX) {
    ThrowRangeError(isolate, "Message of " + std::to_string(messageLength) +
                                 " bytes is too long for the native library (at most " + std::to_string(INT_MAX) + ").");
    return;
  }
  std::vector<unsigned char> request(messageLength);
  if (!ReadMessageBytes(context, message, request)) {
    return;
  }

  const int responseLength = sendCommandFunction(request.data(), static_cast<int>(request.size()));
  if (responseLength < 0) {
    ThrowError(isolate, "Quorvel native error code: " + std::to_string(responseLength));
    return;
  }
  std::vector<unsigned char> response(static_cast<std::size_t>(responseLength));
  readResponseFunction(response.data(), responseLength);

  const v8::Local<v8::Array> result = v8::Array::New(isolate, responseLength);
  for (int i = 0; i < responseLength; ++i) {
    if (result->Set(context, static_cast<uint32_t>(i), v8::Integer::NewFromUnsigned(isolate, response[i])).IsNothing()) {
      return;
    }
  }
  args.GetReturnValue().Set(result);
}

// Sets exports[name] to a function named `name`. False when V8 failed; its exception is pending.
bool ExportFunction(v8::Isolate* isolate, v8::Local<v8::Context> context, v8::Local<v8::Object> exports,
                    const char* name, v8::FunctionCallback callback) {
  v8::HandleScope scope(isolate);
  v8::Local<v8::Function> function;
  v8::Local<v8::String> functionName;
  if (!v8::FunctionTemplate::New(isolate, callback)->GetFunction(context).ToLocal(&function) ||
      !v8::String::NewFromUtf8(isolate, name, v8::NewStringType::kInternalized).ToLocal(&functionName)) {
    return false;
  }
  function->SetName(functionName);
  return exports->Set(context, functionName, function).FromMaybe(false);
}

void InitializeModule(v8::Local<v8::Object> exports, v8::Local<v8::Value> /*module*/, void* /*priv*/) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  const v8::Local<v8::Context> context = isolate->GetCurrentContext();
  if (ExportFunction(isolate, context, exports, "initializeTransmitter", InitializeTransmitter)) {
    ExportFunction(isolate, context, exports, "sendCommand", SendCommand);
  }
}

// The module version is the one of the Node.js headers compiled against (72 for Node.js 12),
// which Node.js checks before it calls the register function.
node::node_module moduleRecord = {
    NODE_MODULE_VERSION,
    0,
    nullptr,
    __FILE__,
    InitializeModule,
    nullptr,
    "QuorvelNodejsRuntimeAddon",
    nullptr,
    nullptr,
};

void RegisterModule() {
  node::node_module_register(&moduleRecord);
}

}  // namespace

// Node.js loads the addon and then takes the module record that registration left behind, so
// registration runs among the C run time's initialisers, from this (the only) export.
#if defined(_MSC_VER)
#pragma section(".CRT$XCU", read)
#define QUORVEL_INITIALIZER_ENTRY __declspec(dllexport, allocate(".CRT$XCU"))
#elif defined(__ELF__)
#define QUORVEL_INITIALIZER_ENTRY __attribute__((visibility("default"), used, section(".init_array")))
#else
#error "no initialiser section known for this platform"
#endif

extern "C" {
QUORVEL_INITIALIZER_ENTRY void (*_register_QuorvelNodejsRuntimeAddon_)() = RegisterModule;
}
