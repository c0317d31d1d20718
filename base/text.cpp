/*
 * Converts between Text and Bytes, cutting at the first zero byte when bytes become text, and
 * never when text becomes bytes.
 */
#include "base/text.h"

#include <algorithm>

namespace tarvo {

Text TextFromBytes(const Bytes& bytes) {
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return Text(bytes.begin(), end);
}

Text TextUpToZero(std::string_view text) {
    return Text(text.substr(0, text.find('\0')));
}

Bytes BytesFromText(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

}  // namespace tarvo
