// The floor of the addon benchmarks: one exported function that does nothing, registered the
// way QuorvelNodejsRuntimeAddon registers its own, so a call costs only the crossing into C++.
#include <node.h>

namespace {

void Empty(const v8::FunctionCallbackInfo<v8::Value>& /*args*/) {}

void InitializeModule(v8::Local<v8::Object> exports) {
    NODE_SET_METHOD(exports, "empty", Empty);
}

}  // namespace

NODE_MODULE(NODE_GYP_MODULE_NAME, InitializeModule)
