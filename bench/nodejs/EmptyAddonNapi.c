/* The floor of the Node-API addon benchmarks: one exported function that does nothing. */
#define NAPI_VERSION 4
#include <node_api.h>

static napi_value Empty(napi_env env, napi_callback_info info) {
    (void)env;
    (void)info;
    return NULL;
}

NAPI_MODULE_INIT() {
    napi_value function;
    if (napi_create_function(env, "empty", NAPI_AUTO_LENGTH, Empty, NULL, &function) != napi_ok ||
        napi_set_named_property(env, exports, "empty", function) != napi_ok) {
        return NULL;
    }
    return exports;
}
