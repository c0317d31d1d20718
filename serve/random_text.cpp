#include "serve/random_text.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace tarvo::serve {

std::string RandomHex(std::size_t bytes) {
    std::vector<unsigned char> random(bytes);
    size_t filled = 0;
    while (filled < bytes) {
        const ssize_t got = ::getrandom(random.data() + filled, bytes - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        // Without the kernel's generator no id or token would be safe to hand out.
        if (got <= 0) std::abort();
        filled += static_cast<size_t>(got);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char byte : random) {
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xF]);
    }
    return out;
}

}  // namespace tarvo::serve
