// The strict-JSON check that lets a JSON text skip the script compiler. Pure; any thread
// may call it.
#pragma once

#include <string_view>

namespace tarvo::platform {

// How deep a text may nest to pass IsStrictJson. Both the compiler and the decoder read
// far deeper texts; below this bound they agree on every text.
inline constexpr int kJsonDecodeDepth = 500;

// One pass over `engineText`, the engine's form of a text (CESU-8), building nothing: true
// when it is a strict JSON object or array that the engine's JSON decoder and its script
// compiler read to the same value. Refused besides: a member named "__proto__" (which an
// object literal takes for the prototype); any escape in a member name, so that no spelling
// of "__proto__" slips through; U+2028 and U+2029, which string literals of the script and
// JSON strings do not treat alike; nesting deeper than kJsonDecodeDepth.
[[nodiscard]] bool IsStrictJson(std::string_view engineText);

}  // namespace tarvo::platform
