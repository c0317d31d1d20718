/*
 * Caches compiled bytecode per source text for every engine of the process, and runs one shared
 * text in an engine: RunShared either loads the cached bytes or compiles the source and fills
 * `dumped` for KeepSharedCode. One mutex guards the cache.
 */
#include "platform/shared_script_code.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace tarvo::platform {
namespace {

struct SharedCode {
    std::mutex lock;
    std::unordered_map<Text, std::shared_ptr<const std::string>> compiled;
};

SharedCode& TheSharedCode() {
    // A function-local static, so it is built once, on first use, and that first use is
    // thread-safe.
    static SharedCode shared;
    return shared;
}

duk_ret_t RunShared(duk_context* ctx, void* udata) {
    const auto& call = *static_cast<const SharedCall*>(udata);
    if (call.compiled != nullptr) {
        void* bytes = duk_push_fixed_buffer(ctx, call.compiled->size());
        std::memcpy(bytes, call.compiled->data(), call.compiled->size());
        duk_load_function(ctx);
    } else {
        duk_compile_lstring(ctx, 0, call.source->data(), call.source->size());
        // The dump turns this copy into a bytecode buffer, which leaves the compiled function
        // below it for the call.
        duk_dup(ctx, -1);
        duk_dump_function(ctx);
        duk_size_t size = 0;
        const void* bytes = duk_get_buffer(ctx, -1, &size);
        call.dumped->assign(static_cast<const char*>(bytes), size);
        duk_pop(ctx);
    }
    duk_call(ctx, 0);
    return 1;
}

}  // namespace

std::shared_ptr<const std::string> FindSharedCode(const Text& code) {
    SharedCode& shared = TheSharedCode();
    const std::lock_guard<std::mutex> hold(shared.lock);
    const auto found = shared.compiled.find(code);
    return found != shared.compiled.end() ? found->second : nullptr;
}

void KeepSharedCode(const Text& code, std::string compiled) {
    SharedCode& shared = TheSharedCode();
    const std::lock_guard<std::mutex> hold(shared.lock);
    // try_emplace leaves an existing entry as it is, so the first compiled form kept for a text
    // wins.
    shared.compiled.try_emplace(code, std::make_shared<const std::string>(std::move(compiled)));
}

void RunSharedStep(duk_context* ctx, void* arg) {
    auto& call = *static_cast<SharedCall*>(arg);
    // Success and error each leave one value, which is popped here. A run that fails after
    // compiling still leaves `dumped` filled.
    call.ran = duk_safe_call(ctx, RunShared, &call, 0, 1) == DUK_EXEC_SUCCESS;
    duk_pop(ctx);
}

}  // namespace tarvo::platform
