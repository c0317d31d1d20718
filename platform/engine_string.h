// The script engine's string form and the system's texts. The engine keeps strings as
// CESU-8 (every UTF-16 unit, a surrogate included, as its own one- to three-byte sequence)
// and reads the four-byte UTF-8 form too; system texts are code page 936.
//
// Pure functions; any thread may call them.
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"

namespace tarvo::platform {

// `text`, up to its first zero, in the engine's string form. A character that code page 936
// does not read becomes what MultiByteToWideChar makes of it.
[[nodiscard]] std::string ToEngine(const Text& text);

// The engine's string `bytes` as a system text, cut at its first zero (a system text ends
// there). A malformed byte becomes U+FFFD, and a character that code page 936 lacks "?".
[[nodiscard]] Text FromEngine(std::string_view bytes);

}  // namespace tarvo::platform
