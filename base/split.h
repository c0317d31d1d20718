// Splitting a text at separator characters. Pure; any thread.
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

namespace tarvo::base {

// The pieces of `text` between any of `separators`, empty pieces dropped. The views point
// into `text`.
[[nodiscard]] inline std::vector<std::string_view> SplitDroppingEmpty(std::string_view text,
                                                                      std::string_view separators) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i <= text.size()) {
        const std::size_t j = std::min(text.find_first_of(separators, i), text.size());
        if (j > i) out.push_back(text.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

}  // namespace tarvo::base
