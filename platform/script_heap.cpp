#include "platform/script_heap.h"

#include <cstdlib>

namespace tarvo::platform {
namespace {

// Every block carries its size in front, so that the heap's total is known exactly.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

std::size_t& BlockSize(void* block) {
    return *static_cast<std::size_t*>(block);
}

void* Allocate(void* udata, duk_size_t size) {
    auto& state = *static_cast<HeapState*>(udata);
    if (size > state.cap - state.used) return nullptr;
    void* block = std::malloc(kBlockHeader + size);
    if (block == nullptr) return nullptr;
    BlockSize(block) = size;
    state.used += size;
    return static_cast<char*>(block) + kBlockHeader;
}

void Release(void* udata, void* ptr) {
    if (ptr == nullptr) return;
    auto& state = *static_cast<HeapState*>(udata);
    void* block = static_cast<char*>(ptr) - kBlockHeader;
    state.used -= BlockSize(block);
    std::free(block);
}

void* Reallocate(void* udata, void* ptr, duk_size_t size) {
    if (ptr == nullptr) return Allocate(udata, size);
    if (size == 0) {
        Release(udata, ptr);
        return nullptr;
    }
    auto& state = *static_cast<HeapState*>(udata);
    void* block = static_cast<char*>(ptr) - kBlockHeader;
    const std::size_t old = BlockSize(block);
    if (size > old && size - old > state.cap - state.used) return nullptr;
    void* grown = std::realloc(block, kBlockHeader + size);
    if (grown == nullptr) return nullptr;
    BlockSize(grown) = size;
    state.used = state.used - old + size;
    return static_cast<char*>(grown) + kBlockHeader;
}

// Duktape must not return from its fatal-error handler. Every entry into the engine runs
// under Guarded, which sets a landing place; the handler jumps there and the heap is
// abandoned, so the process goes on.
[[noreturn]] void OnFatal(void* udata, const char* /*message*/) {
    auto& state = *static_cast<HeapState*>(udata);
    state.broken = true;
    std::longjmp(*state.fatalJump, 1);
}

}  // namespace

bool Guarded(HeapState& state, void (*step)(duk_context*, void*), duk_context* ctx, void* arg) {
    if (state.broken) return false;
    std::jmp_buf landing;
    state.fatalJump = &landing;
    if (setjmp(landing) != 0) {
        state.fatalJump = nullptr;
        return false;
    }
    step(ctx, arg);
    state.fatalJump = nullptr;
    return true;
}

namespace {

struct Creation {
    HeapState* state;
    duk_context* ctx;
};

void CreateStep(duk_context* /*ctx*/, void* arg) {
    auto& creation = *static_cast<Creation*>(arg);
    creation.ctx = duk_create_heap(Allocate, Reallocate, Release, creation.state, OnFatal);
}

void DestroyStep(duk_context* ctx, void* /*arg*/) {
    duk_destroy_heap(ctx);
}

}  // namespace

duk_context* CreateBoundedHeap(HeapState& state) {
    Creation creation{.state = &state, .ctx = nullptr};
    Guarded(state, CreateStep, nullptr, &creation);
    return creation.ctx;
}

void DestroyBoundedHeap(HeapState& state, duk_context* ctx) {
    if (ctx != nullptr) Guarded(state, DestroyStep, ctx, nullptr);
}

}  // namespace tarvo::platform

// Duktape's time-out check, named in the configured duk_config.h.
extern "C" duk_bool_t tarvo_duk_exec_timeout(void* udata) {
    const auto* state = static_cast<const tarvo::platform::HeapState*>(udata);
    return state != nullptr && tarvo::platform::ScriptClock::now() >= state->deadline ? 1 : 0;
}
