// The value of one script engine call, copied off the engine's stack, and its conversion to
// the three result kinds of the script control's Eval (see script_control.h for the rules).
// Pure; any thread.
#pragma once

#include <string>

#include "base/text.h"

namespace tarvo::platform {

struct ScriptValue {
    enum class Type { kFailed, kUndefined, kNull, kBoolean, kNumber, kString, kObject };
    Type type = Type::kFailed;
    bool boolean = false;
    double number = 0;
    std::string bytes;  // a string's bytes, in the engine's form
};

[[nodiscard]] bool AsLogical(const ScriptValue& value);
[[nodiscard]] double AsNumber(const ScriptValue& value);
[[nodiscard]] Text AsText(const ScriptValue& value);

}  // namespace tarvo::platform
