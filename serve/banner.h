// What `tarvo-cli serve` prints when it starts: where it listens, and for a listener that
// other machines reach, the page's address with the token, as text and as a QR code for a
// phone. Texts are UTF-8; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "serve/request.h"

namespace tarvo::serve {

// The host a phone would open: the listened address, or for 0.0.0.0 and :: the first IPv4
// address of this machine's interfaces that is not loopback (127.0.0.1 when it has none).
// IPv6 addresses come in brackets.
[[nodiscard]] std::string PageHost(const ListenAddress& listen);

// "listening on http://ADDR:PORT/\n"; then "token: TOKEN\n" when the token was generated;
// then, for an address other than loopback with a token, "page: http://HOST:PORT/?token=T\n"
// and its QR code.
[[nodiscard]] std::string StartLines(const ListenAddress& listen, std::uint16_t port,
                                     const std::string& token, bool generated);

}  // namespace tarvo::serve
