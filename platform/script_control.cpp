/*
 * Runs texts in one bounded Duktape engine per ScriptControl. Each public call converts its text
 * with ToEngine, points a small struct at it and enters the engine through Heap::Enter. Enter arms
 * the time budget and runs a step under Guarded. The step does its work inside duk_safe_call, so a
 * script error becomes a failed result rather than a fatal one. RunStep copies the result off the
 * value stack into a ScriptValue, which AsLogical, AsText and AsNumber then convert. Run,
 * AddSharedCode and AssignJson do nothing until Heap::Ready holds.
 */
#include "platform/script_control.h"

#include <string>
#include <utility>

#include "base/ascii.h"
#include "platform/engine_string.h"
#include "platform/script_globals.h"
#include "platform/script_heap.h"
#include "platform/script_value.h"
#include "platform/shared_script_code.h"
#include "platform/strict_json.h"

namespace tarvo::platform {

using base::EqualsIgnoringAsciiCase;

namespace {

// kPrimitive turns an object result into a primitive. kString also turns a number into a string,
// because AsText has no number case, so EvalText needs the engine's own number form as a string.
enum class Coerce { kNone, kPrimitive, kString };

// Holds only pointers: the texts and the result stay in the caller's frame, outside the Guarded
// step that a fatal error may jump out of.
struct Call {
    const std::string* source;
    bool program;
    Coerce coerce;
    ScriptValue* value;
};

duk_ret_t RunSource(duk_context* ctx, void* udata) {
    const auto& call = *static_cast<const Call*>(udata);
    // Flag 0 compiles global program code, whose definitions persist (AddCode); DUK_COMPILE_EVAL
    // compiles eval code, whose value is that of its last expression statement.
    duk_compile_lstring(ctx, call.program ? 0 : DUK_COMPILE_EVAL, call.source->data(),
                        call.source->size());
    duk_call(ctx, 0);
    if (call.coerce != Coerce::kNone) {
        // Primitives pass through untouched. For {} with DUK_HINT_NONE, valueOf yields the object
        // itself, so toString gives "[object Object]", which EvalNumber then reads as 0.
        if (!duk_check_type_mask(ctx, -1,
                                 DUK_TYPE_MASK_UNDEFINED | DUK_TYPE_MASK_NULL |
                                     DUK_TYPE_MASK_BOOLEAN | DUK_TYPE_MASK_NUMBER |
                                     DUK_TYPE_MASK_STRING)) {
            duk_to_primitive(ctx, -1, DUK_HINT_NONE);
        }
        if (call.coerce == Coerce::kString && duk_is_number(ctx, -1)) duk_to_string(ctx, -1);
    }
    // Leaves the result on top, as the one value duk_safe_call was told to expect.
    return 1;
}

void RunStep(duk_context* ctx, void* arg) {
    const auto& call = *static_cast<const Call*>(arg);
    ScriptValue& value = *call.value;
    // On success or error alike, exactly one value sits on top afterwards (the result or the
    // error), and it is popped at the end.
    if (duk_safe_call(ctx, RunSource, arg, 0, 1) != DUK_EXEC_SUCCESS) {
        value.type = ScriptValue::Type::kFailed;
    } else if (duk_is_symbol(ctx, -1)) {
        value.type = ScriptValue::Type::kObject;
    } else {
        switch (duk_get_type(ctx, -1)) {
            case DUK_TYPE_UNDEFINED:
                value.type = ScriptValue::Type::kUndefined;
                break;
            case DUK_TYPE_NULL:
                value.type = ScriptValue::Type::kNull;
                break;
            case DUK_TYPE_BOOLEAN:
                value.type = ScriptValue::Type::kBoolean;
                value.boolean = duk_get_boolean(ctx, -1) != 0;
                break;
            case DUK_TYPE_NUMBER:
                value.type = ScriptValue::Type::kNumber;
                value.number = duk_get_number(ctx, -1);
                break;
            case DUK_TYPE_STRING: {
                duk_size_t length = 0;
                const char* bytes = duk_get_lstring(ctx, -1, &length);
                value.type = ScriptValue::Type::kString;
                value.bytes.assign(bytes, length);
                break;
            }
            // Objects and any other engine type land here; with Coerce::kNone an object stays an
            // object, so EvalLogical("({})") is true.
            default:
                value.type = ScriptValue::Type::kObject;
                break;
        }
    }
    duk_pop(ctx);
}

struct JsonAssignment {
    const std::string* name;
    const std::string* json;
};

// Decodes in place on the stack, then duk_put_global_lstring pops the value into the global. The
// zero return makes duk_safe_call push undefined, which DecodeJsonStep pops.
duk_ret_t DecodeJson(duk_context* ctx, void* udata) {
    const auto& assignment = *static_cast<const JsonAssignment*>(udata);
    duk_push_lstring(ctx, assignment.json->data(), assignment.json->size());
    duk_json_decode(ctx, -1);
    duk_put_global_lstring(ctx, assignment.name->data(), assignment.name->size());
    return 0;
}

void DecodeJsonStep(duk_context* ctx, void* arg) {
    auto& [assignment, ok] = *static_cast<std::pair<JsonAssignment*, bool>*>(arg);
    ok = duk_safe_call(ctx, DecodeJson, assignment, 0, 1) == DUK_EXEC_SUCCESS;
    duk_pop(ctx);
}

}  // namespace

// Owns the engine's context. A context that met a fatal error is in no state to be torn
// down: it is abandoned.
struct ScriptControl::Heap {
    HeapState state;
    duk_context* ctx = nullptr;
    Text language;

    Heap() = default;
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;
    // A heap marked broken by a fatal error is skipped rather than torn down.
    ~Heap() { DestroyBoundedHeap(state, ctx); }

    [[nodiscard]] bool Ready() const { return ctx != nullptr && !language.empty(); }

    // Runs one step within the call's time budget; false when the engine met a fatal error.
    bool Enter(void (*step)(duk_context*, void*), void* arg) {
        // The deadline is armed only while inside the engine and reset to max afterwards, so the
        // time-out check never fires between calls or during teardown.
        state.deadline = ScriptClock::now() + state.budget;
        const bool entered = Guarded(state, step, ctx, arg);
        state.deadline = ScriptClock::time_point::max();
        return entered;
    }

    ScriptValue Run(const Text& code, bool program, Coerce coerce) {
        ScriptValue value;
        if (!Ready()) return value;
        const std::string source = ToEngine(code);
        Call call{.source = &source, .program = program, .coerce = coerce, .value = &value};
        // A fatal error can cut RunStep short after it has set part of the value, so the result is
        // marked failed here.
        if (!Enter(RunStep, &call)) value.type = ScriptValue::Type::kFailed;
        return value;
    }
};

std::unique_ptr<ScriptControl> ScriptControl::Create(std::string_view className,
                                                     ScriptBounds bounds) {
    if (className != kScriptControlClass) return nullptr;
    auto heap = std::make_unique<Heap>();
    heap->state.cap = bounds.memoryCap;
    heap->state.budget = bounds.callBudget;
    heap->ctx = CreateBoundedHeap(heap->state);
    if (heap->ctx == nullptr) return nullptr;
    bool prepared = false;
    // Runs while the deadline is still max, so preparing the globals has no time budget. On
    // failure the Heap is dropped and its context destroyed.
    if (!Guarded(heap->state, PrepareGlobalsStep, heap->ctx, &prepared) || !prepared) {
        return nullptr;
    }
    // new rather than make_unique, because the constructor is private.
    return std::unique_ptr<ScriptControl>(new ScriptControl(std::move(heap)));
}

ScriptControl::ScriptControl(std::unique_ptr<Heap> heap) : heap_(std::move(heap)) {}

ScriptControl::~ScriptControl() = default;

bool ScriptControl::SetLanguage(const Text& language) {
    if (!EqualsIgnoringAsciiCase(language, "JavaScript") &&
        !EqualsIgnoringAsciiCase(language, "JScript")) {
        return false;
    }
    // Stored as given, so "jscript" is accepted and Language returns "jscript".
    heap_->language = language;
    return true;
}

Text ScriptControl::Language() const {
    return heap_->language;
}

bool ScriptControl::AddCode(const Text& code) {
    return heap_->Run(code, true, Coerce::kNone).type != ScriptValue::Type::kFailed;
}

bool ScriptControl::AddSharedCode(const Text& code) {
    if (!heap_->Ready()) return false;
    const std::shared_ptr<const std::string> compiled = FindSharedCode(code);
    std::string source;
    std::string dumped;
    if (!compiled) source = ToEngine(code);
    SharedCall call{.source = &source, .compiled = compiled.get(), .dumped = &dumped};
    // The step gets either the text to compile or the compiled form kept by an earlier engine; on
    // the first run it fills dumped for keeping.
    if (!heap_->Enter(RunSharedStep, &call) || !call.ran) return false;
    // Only a text that ran is kept, so a failing one fails the same way in every engine.
    if (!compiled) KeepSharedCode(code, std::move(dumped));
    return true;
}

bool ScriptControl::AssignJson(std::string_view name, const Text& json) {
    if (!heap_->Ready()) return false;
    const std::string source = ToEngine(json);
    // Texts outside strict JSON are refused here, before the engine is entered.
    if (!IsStrictJson(source)) return false;
    const std::string engineName = ToEngine(Text(name));
    JsonAssignment assignment{.name = &engineName, .json = &source};
    std::pair<JsonAssignment*, bool> step{&assignment, false};
    // Both the entry into the engine and the decode itself must succeed.
    return heap_->Enter(DecodeJsonStep, &step) && step.second;
}

bool ScriptControl::Eval(const Text& code) {
    return heap_->Run(code, false, Coerce::kNone).type != ScriptValue::Type::kFailed;
}

bool ScriptControl::EvalLogical(const Text& code) {
    return AsLogical(heap_->Run(code, false, Coerce::kNone));
}

Text ScriptControl::EvalText(const Text& code) {
    return AsText(heap_->Run(code, false, Coerce::kString));
}

double ScriptControl::EvalNumber(const Text& code) {
    // kPrimitive leaves a number as a number and reduces an object to the primitive that AsNumber
    // reads.
    return AsNumber(heap_->Run(code, false, Coerce::kPrimitive));
}

std::size_t ScriptControl::MemoryInUse() const {
    return heap_->state.used;
}

}  // namespace tarvo::platform
