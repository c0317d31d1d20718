// The script control's JSON fast path against its script path: every text that AssignJson
// takes must give the value that the compiler gives the same text run as eval(text), the
// way JsonDocument falls back; the two values are compared as the engine's JSON text of
// them. The fast path may refuse any text; when it takes one, the check that let it
// through must have said so.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/engine_string.h"
#include "platform/script_control.h"
#include "platform/strict_json.h"
#include "tests/fuzz/fuzz_input.h"

using tarvo::fuzz::Require;

namespace {

std::unique_ptr<tarvo::platform::ScriptControl> Engine() {
    auto engine = tarvo::platform::ScriptControl::Create(tarvo::platform::kScriptControlClass);
    Require(engine != nullptr && engine->SetLanguage("JavaScript"));
    return engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tarvo::Text text =
        tarvo::TextUpToZero(std::string_view(reinterpret_cast<const char*>(data), size));
    // One engine for each path, kept across inputs; each input replaces the variable.
    static const auto decoded = Engine();
    static const auto compiled = Engine();
    Require(decoded->Eval("var v = undefined") && compiled->Eval("var v = undefined"));

    const bool strict = tarvo::platform::IsStrictJson(tarvo::platform::ToEngine(text));
    if (!decoded->AssignJson("v", text)) return 0;
    Require(strict);
    Require(compiled->AddCode("var v = eval(" + text + ")"));
    const tarvo::Text json = "JSON.stringify(v)";
    Require(decoded->EvalText(json) == compiled->EvalText(json));
    Require(decoded->EvalText("typeof v") == compiled->EvalText("typeof v"));
    return 0;
}
