// The bounded heap under one script engine: an allocator that keeps the heap's bytes under a
// cap, the deadline that the engine's time-out check reads, and a landing place for the
// engine's fatal errors. Internal to the script control; the only users include Duktape.
//
// A heap and its state belong to the thread that created them.
#pragma once

#include <duktape.h>

#include <chrono>
#include <csetjmp>
#include <cstddef>

namespace tarvo::platform {

using ScriptClock = std::chrono::steady_clock;

// What the engine's allocator, time-out check and fatal-error handler share. Duktape hands
// it back to them as the heap's user data.
struct HeapState {
    std::size_t used = 0;
    std::size_t cap = 0;
    ScriptClock::duration budget{};
    ScriptClock::time_point deadline = ScriptClock::time_point::max();
    std::jmp_buf* fatalJump = nullptr;
    bool broken = false;
};

// Runs `step` with the fatal handler's landing place set: false when the engine met a fatal
// error, during this step or before (the heap is then abandoned, and the process goes on).
// Nothing here or in the steps may own a resource that a jump would skip; callers keep their
// texts outside.
bool Guarded(HeapState& state, void (*step)(duk_context*, void*), duk_context* ctx, void* arg);

// A new engine whose every allocation counts against `state` and whose fatal errors land in
// Guarded; null when the heap cannot be made. `state` must outlive the engine.
[[nodiscard]] duk_context* CreateBoundedHeap(HeapState& state);

// Tears the engine down, unless it met a fatal error and is in no state for that.
void DestroyBoundedHeap(HeapState& state, duk_context* ctx);

}  // namespace tarvo::platform
