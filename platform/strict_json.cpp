/*
 * Decides in one left-to-right pass, without building a value, whether a text is a JSON object or
 * array that the engine reads alike as JSON and as script. Run checks the start, the whole value
 * and that only space follows. Value walks the containers with a stack of the open kinds and calls
 * Member, Scalar, String and Number. Each of these advances the shared cursor i_ and returns false
 * at the first refused byte.
 */
#include "platform/strict_json.h"

#include <cstddef>
#include <vector>

#include "base/ascii.h"

namespace tarvo::platform {

using base::IsAsciiDigit;
using base::IsAsciiHexDigit;
using base::IsAsciiSpace;

namespace {

// Walks the text once; see IsStrictJson.
class StrictJsonCheck {
  public:
    explicit StrictJsonCheck(std::string_view text) : s_(text) {}

    bool Run() {
        SkipSpace();
        if (i_ >= s_.size() || (s_[i_] != '{' && s_[i_] != '[')) return false;
        if (!Value()) return false;
        SkipSpace();
        return i_ == s_.size();
    }

  private:
    // Containers are walked with an explicit stack of their kinds, so that a deep text
    // costs no native stack.
    bool Value() {
        std::vector<char> open;
        while (true) {
            SkipSpace();
            if (i_ >= s_.size()) return false;
            const char c = s_[i_];
            if (c == '{' || c == '[') {
                // At most kJsonDecodeDepth containers may be open. With 500, the 500th nested
                // bracket passes and the 501st is refused.
                if (open.size() >= static_cast<std::size_t>(kJsonDecodeDepth)) return false;
                open.push_back(c);
                ++i_;
                SkipSpace();
                // An empty container closes at once and goes on to what follows it, like any other
                // value.
                if (i_ < s_.size() && s_[i_] == (c == '{' ? '}' : ']')) {
                    ++i_;
                    open.pop_back();
                } else {
                    // Otherwise an object's first member name and its colon are read, then the
                    // loop starts over to read the value itself.
                    if (c == '{' && !Member()) return false;
                    continue;
                }
            } else if (!Scalar()) {
                return false;
            }
            // After a value: close what ends here, then a comma leads to the next value.
            while (true) {
                // The outermost container has closed; Run checks that nothing but space follows.
                if (open.empty()) return true;
                SkipSpace();
                if (i_ >= s_.size()) return false;
                const char next = s_[i_++];
                if (next == ',') {
                    if (open.back() == '{' && !Member()) return false;
                    break;
                }
                // Anything but a comma or the matching closer, such as "]" for an open "{",
                // refuses the text. A trailing comma fails later, when the closer is read as a
                // value.
                if (next != (open.back() == '{' ? '}' : ']')) return false;
                open.pop_back();
            }
        }
    }

    // A member name and its colon.
    bool Member() {
        SkipSpace();
        if (i_ >= s_.size() || s_[i_] != '"') return false;
        const std::size_t start = i_ + 1;
        if (!String(true)) return false;
        // i_ stands past the closing quote, so this is the raw name. Escapes are refused in names,
        // so the bytes are compared as they are.
        if (s_.substr(start, i_ - 1 - start) == "__proto__") return false;
        SkipSpace();
        if (i_ >= s_.size() || s_[i_] != ':') return false;
        ++i_;
        return true;
    }

    bool Scalar() {
        const char c = s_[i_];
        if (c == '"') return String(false);
        if (c == '-' || IsAsciiDigit(c)) return Number();
        // Only the word's bytes are matched. A longer run such as "truex" fails at its next
        // character, in Value.
        for (const std::string_view word : {"true", "false", "null"}) {
            if (s_.substr(i_, word.size()) == word) {
                i_ += word.size();
                return true;
            }
        }
        return false;
    }

    bool String(bool name) {
        ++i_;
        while (i_ < s_.size()) {
            const auto c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c < 0x20) return false;
            // U+2028 and U+2029 are E2 80 A8 and E2 80 A9 in the engine's form.
            if (c == 0xE2 && s_.substr(i_, 2) == "\xE2\x80" && i_ + 2 < s_.size() &&
                (s_[i_ + 2] == '\xA8' || s_[i_ + 2] == '\xA9')) {
                return false;
            }
            if (c == '\\') {
                if (name || i_ + 1 >= s_.size()) return false;
                const char e = s_[i_ + 1];
                if (e == 'u') {
                    if (i_ + 6 > s_.size()) return false;
                    for (std::size_t k = i_ + 2; k < i_ + 6; ++k) {
                        if (!IsAsciiHexDigit(s_[k])) return false;
                    }
                    i_ += 6;
                    continue;
                }
                if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                    return false;
                }
                i_ += 2;
                continue;
            }
            ++i_;
        }
        return false;
    }

    bool Number() {
        if (s_[i_] == '-') ++i_;
        if (i_ >= s_.size() || !IsAsciiDigit(s_[i_])) return false;
        // A leading zero ends the integer part, so in "01" the "1" is left over and Value refuses
        // it.
        if (s_[i_] == '0') {
            ++i_;
        } else {
            while (i_ < s_.size() && IsAsciiDigit(s_[i_])) ++i_;
        }
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            if (!Digits()) return false;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (!Digits()) return false;
        }
        return true;
    }

    bool Digits() {
        const std::size_t start = i_;
        while (i_ < s_.size() && IsAsciiDigit(s_[i_])) ++i_;
        return i_ > start;
    }

    void SkipSpace() {
        while (i_ < s_.size() && IsAsciiSpace(s_[i_])) ++i_;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

bool IsStrictJson(std::string_view engineText) {
    return StrictJsonCheck(engineText).Run();
}

}  // namespace tarvo::platform
