// A QR code for a terminal, so that a phone's camera can open an address shown there.
// Texts are UTF-8; pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::serve {

// `text` as a QR code drawn in lines of UTF-8 half blocks (two rows of modules a line),
// with its quiet zone; empty when the text cannot be encoded.
[[nodiscard]] std::string TerminalQrCode(std::string_view text);

}  // namespace tarvo::serve
