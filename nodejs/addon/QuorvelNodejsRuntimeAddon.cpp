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

// One call of either function, as AddonTransmitter.h describes it, in V8's values.
class Call {
public:
    explicit Call(const v8::FunctionCallbackInfo<v8::Value>& args) : args(args), isolate(args.GetIsolate()) {}

    bool HasOneStringArgument() const { return args.Length() == 1 && args[0]->IsString(); }

    bool ReadString(std::string& text) const {
        const v8::String::Utf8Value utf8(isolate, args[0]);
        text.assign(*utf8, utf8.length());
        return true;
    }

    bool HasTypedArray() const { return args.Length() >= 1 && args[0]->IsTypedArray(); }
    std::size_t MessageLength() const { return Message()->Length(); }

    bool HoldsBytes() const {
        const v8::Local<v8::TypedArray> message = Message();
        return message->IsUint8Array() || message->IsInt8Array() || message->IsUint8ClampedArray();
    }
    void CopyBytes(unsigned char* bytes, std::size_t length) const { Message()->CopyContents(bytes, length); }

    bool ElementAsUint32(std::size_t index, uint32_t& value) const {
        v8::HandleScope elementScope(isolate);
        const v8::Local<v8::Context> context = isolate->GetCurrentContext();
        v8::Local<v8::Value> element;
        return Message()->Get(context, static_cast<uint32_t>(index)).ToLocal(&element) &&
               element->Uint32Value(context).To(&value);
    }

    void Return(bool value) const { args.GetReturnValue().Set(value); }
    void Return(int value) const { args.GetReturnValue().Set(value); }

    // The response as an array of numbers 0..255, made in one call.
    void ReturnArray(const unsigned char* bytes, std::size_t length) const {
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
        args.GetReturnValue().Set(v8::Array::New(isolate, elements, length));
    }

    void Throw(const Failure& failure) const {
        const v8::Local<v8::String> message = ToJsString(isolate, failure.message);
        switch (failure.errorClass) {
            case ErrorClass::TypeError: isolate->ThrowException(v8::Exception::TypeError(message)); return;
            case ErrorClass::RangeError: isolate->ThrowException(v8::Exception::RangeError(message)); return;
            case ErrorClass::Error: isolate->ThrowException(v8::Exception::Error(message)); return;
        }
    }

    void Pending() const {}

private:
    v8::Local<v8::TypedArray> Message() const { return args[0].As<v8::TypedArray>(); }

    const v8::FunctionCallbackInfo<v8::Value>& args;
    v8::Isolate* isolate;
};

void InitializeTransmitter(const v8::FunctionCallbackInfo<v8::Value>& args) {
    Call call(args);
    QuorvelNodejsAddon::InitializeTransmitter(call);
}

void SendCommand(const v8::FunctionCallbackInfo<v8::Value>& args) {
    Call call(args);
    QuorvelNodejsAddon::SendCommand(call);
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
