/*
 * Turns a ScriptValue taken from the engine into the logical, number and text results of the
 * script control's Eval calls. Numbers are read from strings by SpellsNumber, which accepts only
 * plain decimal forms between optional ASCII spaces; hex such as "0x10", "Infinity" and an empty
 * text therefore count as no number.
 */
#include "platform/script_value.h"

#include <charconv>
#include <string_view>

#include "base/ascii.h"
#include "platform/engine_string.h"

namespace tarvo::platform {

using base::EqualsIgnoringAsciiCase;
using base::IsAsciiDigit;
using base::IsAsciiSpace;

namespace {

// A decimal number with optional sign, fraction and exponent, between optional spaces.
bool SpellsNumber(std::string_view text, double& number) {
    while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsAsciiSpace(text.back())) text.remove_suffix(1);
    bool negative = false;
    // The sign is taken here because std::from_chars does not accept a leading '+'. Only one sign
    // is taken: "+-5" leaves "-5", which has no leading digit and fails.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::size_t i = 0;
    std::size_t digits = 0;
    const auto skipDigits = [&] {
        const std::size_t start = i;
        while (i < text.size() && IsAsciiDigit(text[i])) ++i;
        return i - start;
    };
    digits += skipDigits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        digits += skipDigits();
    }
    // ".5" and "5." each have a digit and pass; "." alone does not.
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        // An exponent needs digits: "1e" and "1e+" are refused.
        if (skipDigits() == 0) return false;
    }
    if (i != text.size()) return false;
    // A number beyond the range of a double does not convert, as on the platform.
    double parsed = 0;
    // "1e400" gives result_out_of_range and is refused, so AsNumber gives 0 and AsLogical falls
    // through to the "true" comparison, which gives false.
    const auto [end, error] = std::from_chars(text.data(), text.data() + i, parsed);
    if (error != std::errc() || end != text.data() + i) return false;
    number = negative ? -parsed : parsed;
    return true;
}

}  // namespace

bool AsLogical(const ScriptValue& value) {
    switch (value.type) {
        case ScriptValue::Type::kBoolean:
            return value.boolean;
        case ScriptValue::Type::kNumber:
            return value.number != 0;
        case ScriptValue::Type::kString: {
            double number = 0;
            // "0.0" gives false and " 2 " gives true; only a text that is no number is compared
            // with "true".
            if (SpellsNumber(value.bytes, number)) return number != 0;
            return EqualsIgnoringAsciiCase(value.bytes, "true");
        }
        case ScriptValue::Type::kObject:
            return true;
        default:
            return false;
    }
}

double AsNumber(const ScriptValue& value) {
    switch (value.type) {
        case ScriptValue::Type::kBoolean:
            return value.boolean ? -1 : 0;
        case ScriptValue::Type::kNumber:
            return value.number;
        case ScriptValue::Type::kString: {
            double number = 0;
            return SpellsNumber(value.bytes, number) ? number : 0;
        }
        default:
            return 0;
    }
}

Text AsText(const ScriptValue& value) {
    switch (value.type) {
        case ScriptValue::Type::kBoolean:
            return value.boolean ? "-1" : "0";
        case ScriptValue::Type::kString:
            return FromEngine(value.bytes);
        // kNumber lands here and gives an empty text; EvalText's kString coercion turns numbers
        // into strings before they reach this function.
        default:
            return {};
    }
}
}  // namespace tarvo::platform
