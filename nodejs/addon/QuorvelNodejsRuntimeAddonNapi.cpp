// QuorvelNodejsRuntimeAddon, the Node-API build: the same two functions as the V8 build, with
// the same argument handling and errors, written against the C interface of Node-API that
// Node.js keeps stable across versions, so one build loads in every Node.js from 12 on.
// Node-API version 4 at most, and no Node.js or V8 C++ interface.
//
// Beside those two, the exports the npm package builds on (lib/transport.js): send and
// sendAsync through the core's QuorvelNativeCall (a per-call deadline, the core's error text,
// Uint8Array answers, cancellation), cancelAsync and setCppErrorLog. sendAsync runs on the
// addon's own threads (AddonCallPool) and settles on the JavaScript thread through a
// thread-safe function of each environment.
#define NAPI_VERSION 4
#include <node_api.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AddonCallPool.h"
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
    // Settles the sendAsync calls of this environment; referenced only while calls are out,
    // so that it never keeps an idle process alive.
    napi_threadsafe_function settle = nullptr;
    std::size_t callsOut = 0;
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

// ---- send, sendAsync, cancelAsync, setCppErrorLog ----

constexpr const char* kNoCallEntry =
    "The native core lacks QuorvelNativeCall: initializeTransmitter must bind a core of this version first.";

// A caller's cancellation, shared by the JavaScript handle sendAsync returns and the call
// itself: the last of the two to let go releases the core's handle.
struct Cancellation {
    const QuorvelNodejsAddon::NativeCallFunctions* calls;
    QuorvelNativeCancel* native;
    std::atomic<int> holders{2};

    void Release() {
        if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            calls->releaseCancel(native);
            delete this;
        }
    }
};

struct AsyncCall {
    const QuorvelNodejsAddon::NativeCallFunctions* calls;
    std::vector<unsigned char> message;
    int deadlineMs;
    Cancellation* cancellation;
    napi_threadsafe_function settle;
    napi_ref callback;
    QuorvelNativeResult result{};
};

napi_value ThrowText(napi_env env, const char* text, bool typeError = false) {
    if (typeError) {
        napi_throw_type_error(env, nullptr, text);
    } else {
        napi_throw_error(env, nullptr, text);
    }
    return nullptr;
}

// Reads (bytes, deadlineMs) of send and sendAsync: a typed array of 8-bit elements (Buffer
// included) and a deadline of 0 (the configured one) or more milliseconds.
bool ReadMessage(napi_env env, napi_value bytes, napi_value deadlineValue, const unsigned char** data, std::size_t* length,
                 int32_t* deadlineMs) {
    bool isTypedArray = false;
    napi_typedarray_type type;
    void* start = nullptr;
    if (napi_is_typedarray(env, bytes, &isTypedArray) != napi_ok || !isTypedArray ||
        napi_get_typedarray_info(env, bytes, &type, length, &start, nullptr, nullptr) != napi_ok ||
        !IsByteElementKind(type)) {
        ThrowText(env, "The message must be a Uint8Array.", true);
        return false;
    }
    double deadline = 0;
    if (napi_get_value_double(env, deadlineValue, &deadline) != napi_ok || !(deadline >= 0) || deadline > INT32_MAX) {
        napi_throw_range_error(env, nullptr, "The deadline must be 0 (the configured one) to 2147483647 ms.");
        return false;
    }
    if (*length > INT32_MAX) {
        napi_throw_range_error(env, nullptr, "The message is too long for the native core (at most 2147483647 bytes).");
        return false;
    }
    *data = static_cast<const unsigned char*>(start);
    *deadlineMs = static_cast<int32_t>(deadline);
    return true;
}

// A Uint8Array of its own holding `length` bytes.
napi_value Uint8ArrayOf(napi_env env, const unsigned char* bytes, std::size_t length) {
    void* data = nullptr;
    napi_value buffer;
    napi_value view;
    if (napi_create_arraybuffer(env, length, &data, &buffer) != napi_ok ||
        napi_create_typedarray(env, napi_uint8_array, length, buffer, 0, &view) != napi_ok) {
        return nullptr;
    }
    if (length > 0) {
        std::memcpy(data, bytes, length);
    }
    return view;
}

// An Error with the core's text and its code as .nativeCode.
napi_value ErrorOf(napi_env env, const QuorvelNativeResult& result) {
    const char* text = result.error != nullptr ? result.error : "the native core gave no text";
    napi_value message;
    napi_value error;
    napi_value code;
    if (napi_create_string_utf8(env, text, NAPI_AUTO_LENGTH, &message) != napi_ok ||
        napi_create_error(env, nullptr, message, &error) != napi_ok ||
        napi_create_int32(env, result.code, &code) != napi_ok ||
        napi_set_named_property(env, error, "nativeCode", code) != napi_ok) {
        return nullptr;
    }
    return error;
}

const QuorvelNodejsAddon::NativeCallFunctions* BoundCallFunctions() {
    const QuorvelNodejsAddon::NativeCore* core = QuorvelNodejsAddon::BoundNativeCore();
    return core != nullptr && core->calls.call != nullptr ? &core->calls : nullptr;
}

// send(bytes, deadlineMs) -> Uint8Array, or for a response of up to kSharedViewLength bytes its
// length, with the bytes in the environment's responseView (a Uint8Array a script copies out
// with slice: V8 makes small arrays from JavaScript far cheaper than Node-API makes any).
// Throws an Error with .nativeCode on failure.
napi_value Send(napi_env env, napi_callback_info info) {
    std::size_t argc = 2;
    napi_value argv[2];
    void* moduleData = nullptr;
    if (napi_get_cb_info(env, info, &argc, argv, nullptr, &moduleData) != napi_ok) {
        return nullptr;
    }
    const auto* module = static_cast<const ModuleData*>(moduleData);
    const auto* calls = BoundCallFunctions();
    if (calls == nullptr) {
        return ThrowText(env, kNoCallEntry);
    }
    const unsigned char* data = nullptr;
    std::size_t length = 0;
    int32_t deadlineMs = 0;
    if (argc < 2 || !ReadMessage(env, argv[0], argv[1], &data, &length, &deadlineMs)) {
        return argc < 2 ? ThrowText(env, "send takes a message and a deadline.", true) : nullptr;
    }
    QuorvelNativeResult result = calls->call(data, static_cast<int>(length), deadlineMs, nullptr);
    const auto responseLength = static_cast<std::size_t>(result.code);
    napi_value answer = nullptr;
    if (result.code > 0 && responseLength <= kSharedViewLength) {
        std::memcpy(module->sharedViewData, result.response, responseLength);
        napi_create_int32(env, result.code, &answer);
    } else {
        answer = result.code > 0 ? Uint8ArrayOf(env, result.response, responseLength) : ErrorOf(env, result);
    }
    const bool failed = result.code <= 0;
    calls->releaseResult(&result);
    if (answer != nullptr && failed) {
        napi_throw(env, answer);
        return nullptr;
    }
    return answer;
}

void RunAsyncCall(void* job) {
    auto* call = static_cast<AsyncCall*>(job);
    call->result = call->calls->call(call->message.data(), static_cast<int>(call->message.size()), call->deadlineMs,
                                     call->cancellation->native);
    call->message = {};
    // Once handed over, the call may be settled and freed at any moment.
    const napi_threadsafe_function settle = call->settle;
    // A closing environment no longer takes calls: the call is dropped here.
    if (napi_call_threadsafe_function(settle, call, napi_tsfn_blocking) != napi_ok) {
        call->calls->releaseResult(&call->result);
        call->cancellation->Release();
        delete call;
    }
    napi_release_threadsafe_function(settle, napi_tsfn_release);
}

// On the JavaScript thread: callback(error, bytes). With env null (the environment is going
// away) the call is only freed.
void SettleAsyncCall(napi_env env, napi_value, void* context, void* job) {
    auto* call = static_cast<AsyncCall*>(job);
    auto* module = static_cast<ModuleData*>(context);
    if (env != nullptr) {
        napi_handle_scope scope;
        if (napi_open_handle_scope(env, &scope) == napi_ok) {
            napi_value callback;
            napi_value global;
            napi_value arguments[2];
            napi_get_undefined(env, &arguments[0]);
            napi_get_undefined(env, &arguments[1]);
            if (call->result.code > 0) {
                arguments[1] = Uint8ArrayOf(env, call->result.response, static_cast<std::size_t>(call->result.code));
            } else {
                arguments[0] = ErrorOf(env, call->result);
            }
            if (napi_get_reference_value(env, call->callback, &callback) == napi_ok &&
                napi_get_global(env, &global) == napi_ok && arguments[0] != nullptr && arguments[1] != nullptr) {
                napi_call_function(env, global, callback, 2, arguments, nullptr);
            }
            napi_close_handle_scope(env, scope);
        }
        napi_delete_reference(env, call->callback);
        if (--module->callsOut == 0) {
            napi_unref_threadsafe_function(env, module->settle);
        }
    }
    call->calls->releaseResult(&call->result);
    call->cancellation->Release();
    delete call;
}

void ReleaseCancellationHandle(napi_env, void* data, void*) {
    static_cast<Cancellation*>(data)->Release();
}

// sendAsync(bytes, deadlineMs, callback) -> cancellation handle for cancelAsync. The callback
// gets (error with .nativeCode, undefined) or (undefined, Uint8Array), once.
napi_value SendAsync(napi_env env, napi_callback_info info) {
    std::size_t argc = 3;
    napi_value argv[3];
    void* data = nullptr;
    if (napi_get_cb_info(env, info, &argc, argv, nullptr, &data) != napi_ok) {
        return nullptr;
    }
    auto* module = static_cast<ModuleData*>(data);
    const auto* calls = BoundCallFunctions();
    if (calls == nullptr) {
        return ThrowText(env, kNoCallEntry);
    }
    napi_valuetype callbackType;
    if (argc < 3 || napi_typeof(env, argv[2], &callbackType) != napi_ok || callbackType != napi_function) {
        return ThrowText(env, "sendAsync takes a message, a deadline and a callback.", true);
    }
    const unsigned char* bytes = nullptr;
    std::size_t length = 0;
    int32_t deadlineMs = 0;
    if (!ReadMessage(env, argv[0], argv[1], &bytes, &length, &deadlineMs)) {
        return nullptr;
    }
    QuorvelNativeCancel* native = calls->createCancel();
    if (native == nullptr) {
        return ThrowText(env, "Out of memory for a call.");
    }
    auto* cancellation = new Cancellation{calls, native};
    auto* call = new AsyncCall{calls, {bytes, bytes + length}, deadlineMs, cancellation, module->settle, nullptr};
    napi_value handle;
    const bool acquired = napi_acquire_threadsafe_function(module->settle) == napi_ok;
    if (!acquired || napi_create_reference(env, argv[2], 1, &call->callback) != napi_ok ||
        napi_create_external(env, cancellation, ReleaseCancellationHandle, nullptr, &handle) != napi_ok) {
        if (call->callback != nullptr) {
            napi_delete_reference(env, call->callback);
        }
        if (acquired) {
            napi_release_threadsafe_function(module->settle, napi_tsfn_release);
        }
        delete cancellation;
        calls->releaseCancel(native);
        delete call;
        return nullptr;
    }
    if (!QuorvelNodejsAddon::SubmitCall(RunAsyncCall, call)) {
        napi_release_threadsafe_function(module->settle, napi_tsfn_release);
        napi_delete_reference(env, call->callback);
        cancellation->Release();
        delete call;
        return ThrowText(env, "No thread could be started for the call.");
    }
    if (module->callsOut++ == 0) {
        napi_ref_threadsafe_function(env, module->settle);
    }
    return handle;
}

// cancelAsync(handle): cancels the call in the core (on the wire for a remote call). Calls
// that have ended ignore it.
napi_value CancelAsync(napi_env env, napi_callback_info info) {
    std::size_t argc = 1;
    napi_value handle;
    void* data = nullptr;
    napi_valuetype type;
    if (napi_get_cb_info(env, info, &argc, &handle, nullptr, nullptr) != napi_ok) {
        return nullptr;
    }
    if (argc < 1 || napi_typeof(env, handle, &type) != napi_ok || type != napi_external ||
        napi_get_value_external(env, handle, &data) != napi_ok) {
        return ThrowText(env, "cancelAsync takes the handle sendAsync returned.", true);
    }
    auto* cancellation = static_cast<Cancellation*>(data);
    cancellation->calls->cancel(cancellation->native);
    return nullptr;
}

// setCppErrorLog(dailyLog): the in-process C++ bridge's error sink (QuorvelNativeSetCppErrorLog);
// returns the core's result, 0 or -3.
napi_value SetCppErrorLog(napi_env env, napi_callback_info info) {
    std::size_t argc = 1;
    napi_value argument;
    bool dailyLog = false;
    if (napi_get_cb_info(env, info, &argc, &argument, nullptr, nullptr) != napi_ok) {
        return nullptr;
    }
    if (argc < 1 || napi_get_value_bool(env, argument, &dailyLog) != napi_ok) {
        return ThrowText(env, "setCppErrorLog takes a boolean.", true);
    }
    const auto* calls = BoundCallFunctions();
    if (calls == nullptr) {
        return ThrowText(env, kNoCallEntry);
    }
    napi_value result;
    return napi_create_int32(env, calls->setCppErrorLog(dailyLog ? 1 : 0), &result) == napi_ok ? result : nullptr;
}

// The environment's thread-safe function, unreferenced until a call is out.
bool PrepareSettle(napi_env env, ModuleData& module) {
    napi_value name;
    return napi_create_string_utf8(env, "quorvel sendAsync", NAPI_AUTO_LENGTH, &name) == napi_ok &&
           napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, nullptr, nullptr, &module,
                                           SettleAsyncCall, &module.settle) == napi_ok &&
           napi_unref_threadsafe_function(env, module.settle) == napi_ok;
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
    auto* module = static_cast<ModuleData*>(data);
    // Calls still out end without a callback; the function is freed when the last has ended.
    if (module->settle != nullptr) {
        napi_release_threadsafe_function(module->settle, napi_tsfn_abort);
    }
    delete module;
}

bool ExportFunction(napi_env env, napi_value exports, const char* name, napi_callback callback, void* data) {
    napi_value function;
    return napi_create_function(env, name, NAPI_AUTO_LENGTH, callback, data, &function) == napi_ok &&
           napi_set_named_property(env, exports, name, function) == napi_ok;
}

// The package's functions, not enumerable: the module's own keys stay the two functions above.
bool ExportPackageFunctions(napi_env env, napi_value exports, ModuleData* module) {
    napi_value responseView;
    if (napi_get_reference_value(env, module->sharedView, &responseView) != napi_ok) {
        return false;
    }
    const napi_property_descriptor functions[] = {
        {"responseView", nullptr, nullptr, nullptr, nullptr, responseView, napi_default, nullptr},
        {"send", nullptr, Send, nullptr, nullptr, nullptr, napi_default, module},
        {"sendAsync", nullptr, SendAsync, nullptr, nullptr, nullptr, napi_default, module},
        {"cancelAsync", nullptr, CancelAsync, nullptr, nullptr, nullptr, napi_default, nullptr},
        {"setCppErrorLog", nullptr, SetCppErrorLog, nullptr, nullptr, nullptr, napi_default, nullptr},
    };
    return napi_define_properties(env, exports, sizeof functions / sizeof functions[0], functions) == napi_ok;
}

}  // namespace

NAPI_MODULE_INIT() {
    auto* module = new ModuleData;
    // Freed when the environment ends; its reference dies with the environment.
    if (napi_add_env_cleanup_hook(env, DeleteModuleData, module) != napi_ok) {
        delete module;
        return nullptr;
    }
    if (!PrepareToArray(env, *module) || !PrepareSettle(env, *module) ||
        !ExportFunction(env, exports, "initializeTransmitter", InitializeTransmitter, nullptr) ||
        !ExportFunction(env, exports, "sendCommand", SendCommand, module) ||
        !ExportPackageFunctions(env, exports, module)) {
        return nullptr;
    }
    return exports;
}
