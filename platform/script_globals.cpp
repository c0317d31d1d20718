#include "platform/script_globals.h"

#include <array>
#include <cstddef>

namespace tarvo::platform {
namespace {

// The globals that Duktape adds beyond the language's standard built-ins.
constexpr std::array<const char*, 9> kExtraGlobals = {
    "Duktape", "CBOR",  "TextEncoder", "TextDecoder", "performance",
    "Buffer",  "print", "alert",       "require",
};

// Duktape checks the time budget between bytecode instructions only, so a built-in that
// walks an array index by index runs to its end unchecked, and it visits every index below
// the length, holes included: over `a.length = 4294967295` one call takes minutes. Each
// such built-in of Array.prototype is wrapped by a native function that refuses a longer
// object with a RangeError before calling the original. At about 150 ns an index (a
// sparse walk, this machine), the bounds keep one call near a second: sort compares far
// more than it walks, and the others take one or two passes. An array that a script fills
// past 2^21 values takes 16 MiB or more, a quarter of the default memory cap.
struct ArrayWalk {
    const char* name;
    duk_uint32_t maxLength;
    bool walksArguments = false;  // concat walks every array it is given, too
};
constexpr duk_uint32_t kWalkBound = duk_uint32_t{1} << 21;
constexpr std::array<ArrayWalk, 18> kArrayWalks = {{
    {"concat", kWalkBound, true},
    {"join", kWalkBound},
    {"reverse", kWalkBound},
    {"shift", kWalkBound},
    {"slice", kWalkBound},
    {"sort", duk_uint32_t{1} << 17},
    {"splice", kWalkBound},
    {"unshift", kWalkBound},
    {"indexOf", kWalkBound},
    {"lastIndexOf", kWalkBound},
    {"every", kWalkBound},
    {"some", kWalkBound},
    {"forEach", kWalkBound},
    {"map", kWalkBound},
    {"filter", kWalkBound},
    {"reduce", kWalkBound},
    {"reduceRight", kWalkBound},
    {"toLocaleString", kWalkBound},
}};
// Where a wrapper keeps the built-in it guards; a hidden key, out of the scripts' reach.
constexpr const char* kWrappedBuiltIn = DUK_HIDDEN_SYMBOL("wrapped");

duk_double_t LengthOf(duk_context* ctx, duk_idx_t at) {
    duk_dup(ctx, at);
    duk_to_object(ctx, -1);
    duk_get_prop_string(ctx, -1, "length");
    const duk_uint32_t length = duk_to_uint32(ctx, -1);
    duk_pop_2(ctx);
    return length;
}

// The length the built-in will walk, `this` being on the top of the stack above the
// arguments: that of `this` as an object; for a built-in that walks its arguments too, the
// sum over them and `this`, an array counting its length and anything else one.
duk_double_t WalkLength(duk_context* ctx, bool walksArguments) {
    const duk_idx_t self = duk_get_top_index(ctx);
    if (!walksArguments) return LengthOf(ctx, self);
    duk_double_t total = 0;
    for (duk_idx_t at = 0; at <= self; ++at) {
        total += duk_is_array(ctx, at) ? LengthOf(ctx, at) : 1;
    }
    return total;
}

duk_ret_t GuardedArrayWalk(duk_context* ctx) {
    const ArrayWalk& walk = kArrayWalks[static_cast<size_t>(duk_get_current_magic(ctx))];
    // The engine checks the time budget only every few hundred instructions, and a loop of
    // long walks runs dozens of them in that many: each walk checks the budget first, so a
    // call overruns it by one walk at most.
    duk_memory_functions memory{};
    duk_get_memory_functions(ctx, &memory);
    if (tarvo_duk_exec_timeout(memory.udata) != 0) {
        return duk_error(ctx, DUK_ERR_RANGE_ERROR, "execution timeout");
    }
    const duk_idx_t args = duk_get_top(ctx);
    duk_push_this(ctx);
    // Without an object to walk, the built-in throws its own TypeError.
    if (!duk_is_null_or_undefined(ctx, -1) &&
        WalkLength(ctx, walk.walksArguments) > walk.maxLength) {
        return duk_error(ctx, DUK_ERR_RANGE_ERROR, "array too long for %s", walk.name);
    }
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, kWrappedBuiltIn);
    duk_remove(ctx, -2);
    duk_insert(ctx, 0);  // the built-in, the arguments, this
    duk_insert(ctx, 1);  // the built-in, this, the arguments
    duk_call_method(ctx, args);
    return 1;
}

duk_ret_t PrepareGlobals(duk_context* ctx, void* /*udata*/) {
    duk_push_global_object(ctx);
    for (const char* name : kExtraGlobals) duk_del_prop_string(ctx, -1, name);
    duk_get_prop_string(ctx, -1, "Array");
    duk_get_prop_string(ctx, -1, "prototype");
    for (size_t k = 0; k < kArrayWalks.size(); ++k) {
        const char* name = kArrayWalks[k].name;
        duk_push_c_function(ctx, GuardedArrayWalk, DUK_VARARGS);
        duk_set_magic(ctx, -1, static_cast<duk_int_t>(k));
        duk_get_prop_string(ctx, -2, name);
        // The wrapper answers to the built-in's name and length, as scripts may look.
        for (const char* property : {"name", "length"}) {
            duk_push_string(ctx, property);
            duk_get_prop_string(ctx, -2, property);
            duk_def_prop(ctx, -4, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_FORCE);
        }
        duk_put_prop_string(ctx, -2, kWrappedBuiltIn);
        duk_put_prop_string(ctx, -2, name);
    }
    return 0;
}

}  // namespace

void PrepareGlobalsStep(duk_context* ctx, void* ok) {
    *static_cast<bool*>(ok) = duk_safe_call(ctx, PrepareGlobals, nullptr, 0, 1) == DUK_EXEC_SUCCESS;
    duk_pop(ctx);
}

}  // namespace tarvo::platform
