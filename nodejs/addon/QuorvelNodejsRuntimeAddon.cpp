// QuorvelNodejsRuntimeAddon, the V8 build: lets JavaScript load the Node.js runtime's native
// core library from a base directory it names (initializeTransmitter) and hand it request
// messages (sendCommand). Messages are opaque bytes here; the addon neither reads nor checks
// them. Built against the headers of one Node.js version, whose module version it carries.
#include <node.h>
#include <node_version.h>
#include <v8.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "AddonTransmitter.h"

namespace {

using QuorvelNodejsAddon::ErrorClass;
using QuorvelNodejsAddon::Failure;

v8::Local<v8::String> ToJsString(v8::Isolate* isolate, const std::string& text) {
    // Only a text beyond V8's string length limit fails; it becomes an empty message.
    return v8::String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal, static_cast<int>(text.size()))
        .FromMaybe(v8::String::Empty(isolate));
}

void Throw(v8::Isolate* isolate, const Failure& failure) {
    const v8::Local<v8::String> message = ToJsString(isolate, failure.message);
    switch (failure.errorClass) {
        case ErrorClass::TypeError: isolate->ThrowException(v8::Exception::TypeError(message)); return;
        case ErrorClass::RangeError: isolate->ThrowException(v8::Exception::RangeError(message)); return;
        case ErrorClass::Error: isolate->ThrowException(v8::Exception::Error(message)); return;
    }
}

// initializeTransmitter(baseDirectory): returns false once the native core is bound.
void InitializeTransmitter(const v8::FunctionCallbackInfo<v8::Value>& args) {
    v8::Isolate* isolate = args.GetIsolate();
    if (args.Length() != 1 || !args[0]->IsString()) {
        Throw(isolate, {ErrorClass::TypeError, QuorvelNodejsAddon::kWrongArgumentsMessage});
        return;
    }
    const v8::String::Utf8Value baseDirectory(isolate, args[0]);
    if (const auto failure =
            QuorvelNodejsAddon::InitializeTransmitter(std::string(*baseDirectory, baseDirectory.length()))) {
        Throw(isolate, *failure);
        return;
    }
    args.GetReturnValue().Set(false);
}

// The request's bytes. Typed arrays of 8-bit elements hold them as they are and are copied in
// one piece; any other element goes through ToUint32 and keeps its low 8 bits (Uint16Array
// 258 -> 2). False when a conversion throws (BigInt elements); the exception is then pending.
bool ReadMessageBytes(v8::Isolate* isolate, v8::Local<v8::TypedArray> message, unsigned char* bytes,
                      std::size_t length) {
    if (message->IsUint8Array() || message->IsInt8Array() || message->IsUint8ClampedArray()) {
        message->CopyContents(bytes, length);
        return true;
    }
    const v8::Local<v8::Context> context = isolate->GetCurrentContext();
    for (std::size_t i = 0; i < length; ++i) {
        v8::HandleScope elementScope(isolate);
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

// The numbers 1..255, made once in the isolate that loaded the addon. An eternal handle is
// read without opening a handle, so an element of the answer costs one table lookup. V8 keeps
// no eternal handle for 0, so each answer makes its own handle for 0.
v8::Isolate* byteValuesIsolate = nullptr;
v8::Eternal<v8::Value> byteValues[256];

void MakeByteValues(v8::Isolate* isolate) {
    v8::HandleScope scope(isolate);
    for (unsigned byte = 1; byte < 256; ++byte) {
        byteValues[byte].Set(isolate, v8::Integer::NewFromUnsigned(isolate, byte));
    }
    byteValuesIsolate = isolate;
}

// The response as an array of numbers 0..255, made in one call.
v8::Local<v8::Array> ToJsArray(v8::Isolate* isolate, const unsigned char* bytes, std::size_t length) {
    QuorvelNodejsAddon::ScratchBuffer<v8::Local<v8::Value>, struct ElementsUse> elementBuffer;
    v8::Local<v8::Value>* elements = elementBuffer.Get(length);
    if (isolate == byteValuesIsolate) {
        const v8::Local<v8::Value> zero = v8::Integer::New(isolate, 0);
        for (std::size_t i = 0; i < length; ++i) {
            elements[i] = bytes[i] == 0 ? zero : byteValues[bytes[i]].Get(isolate);
        }
    } else {
        for (std::size_t i = 0; i < length; ++i) {
            elements[i] = v8::Integer::NewFromUnsigned(isolate, bytes[i]);
        }
    }
    return v8::Array::New(isolate, elements, length);
}

// sendCommand(typedArray): hands the message to the native core and returns the response
// message as an array of numbers 0..255, or -1 for an empty message.
void SendCommand(const v8::FunctionCallbackInfo<v8::Value>& args) {
    v8::Isolate* isolate = args.GetIsolate();
    if (args.Length() < 1 || !args[0]->IsTypedArray()) {
        Throw(isolate, {ErrorClass::TypeError, QuorvelNodejsAddon::kNotATypedArrayMessage});
        return;
    }
    const v8::Local<v8::TypedArray> message = args[0].As<v8::TypedArray>();
    const std::size_t messageLength = message->Length();
    if (messageLength == 0) {
        args.GetReturnValue().Set(-1);
        return;
    }
    if (const auto failure = QuorvelNodejsAddon::CheckRequest(messageLength)) {
        Throw(isolate, *failure);
        return;
    }
    QuorvelNodejsAddon::RequestBuffer requestBuffer;
    unsigned char* request = requestBuffer.Get(messageLength);
    if (!ReadMessageBytes(isolate, message, request, messageLength)) {
        return;
    }
    QuorvelNodejsAddon::Response response;
    if (const auto failure = QuorvelNodejsAddon::Exchange(request, messageLength, response)) {
        Throw(isolate, *failure);
        return;
    }
    args.GetReturnValue().Set(ToJsArray(isolate, response.bytes, response.length));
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
    MakeByteValues(isolate);
    if (ExportFunction(isolate, context, exports, "initializeTransmitter", InitializeTransmitter)) {
        ExportFunction(isolate, context, exports, "sendCommand", SendCommand);
    }
}

// The module version is the one of the Node.js headers compiled against (72 for Node.js 12),
// which Node.js checks before it calls the register function.
node::node_module moduleRecord = {
    NODE_MODULE_VERSION, 0, nullptr, __FILE__, InitializeModule, nullptr, "QuorvelNodejsRuntimeAddon", nullptr, nullptr,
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
