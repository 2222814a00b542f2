// QuorvelNodejsRuntimeAddon, the Node-API build: the same two functions as the V8 build, with
// the same argument handling and errors, written against the C interface of Node-API that
// Node.js keeps stable across versions, so one build loads in every Node.js from 12 on.
// Node-API version 4 at most, and no Node.js or V8 C++ interface.
#define NAPI_VERSION 4
#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AddonTransmitter.h"

namespace {

using QuorvelNodejsAddon::ErrorClass;
using QuorvelNodejsAddon::Failure;

// Builds a plain array from the first `length` bytes of a Uint8Array in one call. Node-API
// makes arrays one element per call; this loop, compiled once per environment, does the same
// work at JavaScript speed. It holds its own Array, so that nothing a script replaces reaches it.
constexpr const char* kToArraySource =
    "(function (ArrayConstructor) {\n"
    "  return function toArray(bytes, length) {\n"
    "    const array = new ArrayConstructor(length);\n"
    "    for (let i = 0; i < length; i++) array[i] = bytes[i];\n"
    "    return array;\n"
    "  };\n"
    "})(Array)";

// Responses up to this length pass to toArray through one Uint8Array made at load, rather than
// a new one each time.
constexpr std::size_t kSharedViewLength = 4096;

// Per environment (the main thread and each worker load the module once).
struct ModuleData {
    napi_ref toArray = nullptr;
    napi_ref sharedView = nullptr;
    void* sharedViewData = nullptr;
};

bool IsByteElementKind(napi_typedarray_type type) {
    return type == napi_uint8_array || type == napi_int8_array || type == napi_uint8_clamped_array;
}

// A Uint8Array over `length` bytes that holds `bytes`: the shared one when they fit.
bool ViewOfBytes(napi_env env, const ModuleData& module, const unsigned char* bytes, std::size_t length,
                 napi_value* view) {
    void* data = nullptr;
    if (length <= kSharedViewLength) {
        data = module.sharedViewData;
        if (napi_get_reference_value(env, module.sharedView, view) != napi_ok) {
            return false;
        }
    } else {
        napi_value buffer;
        if (napi_create_arraybuffer(env, length, &data, &buffer) != napi_ok ||
            napi_create_typedarray(env, napi_uint8_array, length, buffer, 0, view) != napi_ok) {
            return false;
        }
    }
    if (length > 0) {
        std::memcpy(data, bytes, length);
    }
    return true;
}

// One call of either function, as AddonTransmitter.h describes it, in Node-API values. A
// Node-API call that fails leaves its exception pending; the callback then returns nullptr.
class Call {
public:
    // False when the call's arguments cannot be read.
    bool Start(napi_env callEnv, napi_callback_info info) {
        env = callEnv;
        std::size_t argc = 1;
        void* data = nullptr;
        if (napi_get_cb_info(env, info, &argc, &argument, nullptr, &data) != napi_ok) {
            return false;
        }
        hasArgument = argc >= 1;
        hasOneArgument = argc == 1;
        module = static_cast<const ModuleData*>(data);
        return true;
    }

    bool HasOneStringArgument() const {
        napi_valuetype type;
        return hasOneArgument && napi_typeof(env, argument, &type) == napi_ok && type == napi_string;
    }

    bool ReadString(std::string& text) const {
        std::size_t length = 0;
        if (napi_get_value_string_utf8(env, argument, nullptr, 0, &length) != napi_ok) {
            return false;
        }
        std::vector<char> buffer(length + 1);
        if (napi_get_value_string_utf8(env, argument, buffer.data(), buffer.size(), &length) != napi_ok) {
            return false;
        }
        text.assign(buffer.data(), length);
        return true;
    }

    bool HasTypedArray() {
        bool isTypedArray = false;
        return hasArgument && napi_is_typedarray(env, argument, &isTypedArray) == napi_ok && isTypedArray &&
               napi_get_typedarray_info(env, argument, &type, &length, &data, nullptr, nullptr) == napi_ok;
    }
    std::size_t MessageLength() const { return length; }
    bool HoldsBytes() const { return IsByteElementKind(type); }
    void CopyBytes(unsigned char* bytes, std::size_t count) const { std::memcpy(bytes, data, count); }

    bool ElementAsUint32(std::size_t index, uint32_t& value) const {
        napi_handle_scope scope;
        if (napi_open_handle_scope(env, &scope) != napi_ok) {
            return false;
        }
        napi_value element;
        napi_value number;
        const bool converted = napi_get_element(env, argument, static_cast<uint32_t>(index), &element) == napi_ok &&
                               napi_coerce_to_number(env, element, &number) == napi_ok &&
                               napi_get_value_uint32(env, number, &value) == napi_ok;
        napi_close_handle_scope(env, scope);
        return converted;
    }

    napi_value Return(bool value) const {
        napi_value result;
        return napi_get_boolean(env, value, &result) == napi_ok ? result : nullptr;
    }
    napi_value Return(int value) const {
        napi_value result;
        return napi_create_int32(env, value, &result) == napi_ok ? result : nullptr;
    }

    // The response as an array of numbers 0..255, built by the environment's toArray.
    napi_value ReturnArray(const unsigned char* bytes, std::size_t count) const {
        napi_value arguments[2];
        napi_value toArray;
        napi_value global;
        napi_value array;
        if (!ViewOfBytes(env, *module, bytes, count, &arguments[0]) ||
            napi_create_double(env, static_cast<double>(count), &arguments[1]) != napi_ok ||
            napi_get_reference_value(env, module->toArray, &toArray) != napi_ok ||
            napi_get_global(env, &global) != napi_ok ||
            napi_call_function(env, global, toArray, 2, arguments, &array) != napi_ok) {
            return nullptr;
        }
        return array;
    }

    napi_value Throw(const Failure& failure) const {
        napi_value message;
        napi_value error;
        // Built from the text with its length, so that a path holding a NUL is shown whole.
        if (napi_create_string_utf8(env, failure.message.data(), failure.message.size(), &message) != napi_ok) {
            return nullptr;
        }
        napi_status status = napi_generic_failure;
        switch (failure.errorClass) {
            case ErrorClass::TypeError: status = napi_create_type_error(env, nullptr, message, &error); break;
            case ErrorClass::RangeError: status = napi_create_range_error(env, nullptr, message, &error); break;
            case ErrorClass::Error: status = napi_create_error(env, nullptr, message, &error); break;
        }
        if (status == napi_ok) {
            napi_throw(env, error);
        }
        return nullptr;
    }

    napi_value Pending() const { return nullptr; }

private:
    napi_env env = nullptr;
    napi_value argument = nullptr;
    bool hasArgument = false;
    bool hasOneArgument = false;
    const ModuleData* module = nullptr;
    napi_typedarray_type type = napi_uint8_array;
    std::size_t length = 0;
    void* data = nullptr;
};

napi_value InitializeTransmitter(napi_env env, napi_callback_info info) {
    Call call;
    return call.Start(env, info) ? QuorvelNodejsAddon::InitializeTransmitter(call) : nullptr;
}

napi_value SendCommand(napi_env env, napi_callback_info info) {
    Call call;
    return call.Start(env, info) ? QuorvelNodejsAddon::SendCommand(call) : nullptr;
}

// Compiles the array builder of this environment and makes its shared view; false with an
// exception pending on failure.
bool PrepareToArray(napi_env env, ModuleData& module) {
    napi_value source;
    napi_value function;
    napi_value buffer;
    napi_value view;
    return napi_create_string_utf8(env, kToArraySource, NAPI_AUTO_LENGTH, &source) == napi_ok &&
           napi_run_script(env, source, &function) == napi_ok &&
           napi_create_reference(env, function, 1, &module.toArray) == napi_ok &&
           napi_create_arraybuffer(env, kSharedViewLength, &module.sharedViewData, &buffer) == napi_ok &&
           napi_create_typedarray(env, napi_uint8_array, kSharedViewLength, buffer, 0, &view) == napi_ok &&
           napi_create_reference(env, view, 1, &module.sharedView) == napi_ok;
}

void DeleteModuleData(void* data) {
    delete static_cast<ModuleData*>(data);
}

bool ExportFunction(napi_env env, napi_value exports, const char* name, napi_callback callback, void* data) {
    napi_value function;
    return napi_create_function(env, name, NAPI_AUTO_LENGTH, callback, data, &function) == napi_ok &&
           napi_set_named_property(env, exports, name, function) == napi_ok;
}

}  // namespace

NAPI_MODULE_INIT() {
    auto* module = new ModuleData;
    // Freed when the environment ends; its reference dies with the environment.
    if (napi_add_env_cleanup_hook(env, DeleteModuleData, module) != napi_ok) {
        delete module;
        return nullptr;
    }
    if (!PrepareToArray(env, *module) ||
        !ExportFunction(env, exports, "initializeTransmitter", InitializeTransmitter, nullptr) ||
        !ExportFunction(env, exports, "sendCommand", SendCommand, module)) {
        return nullptr;
    }
    return exports;
}
