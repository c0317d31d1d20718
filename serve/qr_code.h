// A text drawn as a QR code for a terminal, so that a phone can open the page's address.
// Thread-safe: it keeps no state.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::serve {

// `text` (any bytes; an address is ASCII) as a QR code of error correction level M, drawn
// with UTF-8 half blocks, two rows of modules a line, each line ending in "\n", within a
// quiet zone of four modules. The code carries its own colours (black on white) as ANSI
// escapes, so that it reads the same on a dark and on a light terminal. Empty when the text
// is empty or too long for a QR code.
[[nodiscard]] std::string TerminalQrCode(std::string_view text);

}  // namespace tarvo::serve
