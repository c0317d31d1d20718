// Random texts the server hands out: the ids of its resolutions, its generated token, the
// nonce of each page. From the kernel's generator (getrandom), so none can be guessed from
// another. Any thread.
#pragma once

#include <cstddef>
#include <string>

namespace tarvo::serve {

// `bytes` random bytes as 2 * `bytes` lower-case hexadecimal digits.
[[nodiscard]] std::string RandomHex(std::size_t bytes);

}  // namespace tarvo::serve
