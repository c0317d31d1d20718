// How the request object reads the address it is given: a pasted URL made fit to send, and
// the origin (scheme, host, port) that decides where a redirect may go and what it may
// take along. Pure functions; any thread (NormalizeUrl reads the calling thread's ANSI code
// page).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvo::platform {

inline constexpr std::string_view kSchemeHttp = "http";
inline constexpr std::string_view kSchemeHttps = "https";

// A pasted address, as URL parsers read one: the text ends at a zero byte; spaces and
// control characters at either end go, and so do tabs and line breaks inside; a space or
// other control character inside is percent-encoded. The text is read in the thread's
// ANSI code page; characters beyond ASCII become UTF-8: written as they are in the host
// (the part between "://" and the next "/", "?" or "#"), which the resolver then reads as
// an international name, and percent-encoded after it. Whether the result is a URL at all
// is OriginOf's to tell.
[[nodiscard]] std::string NormalizeUrl(std::string_view url);

// Scheme and host in lower case, and the port as digits (the scheme's default when the URL
// names none).
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin&) const = default;
};

// The origin of an absolute http or https URL; empty for any other scheme, a relative
// reference or a text that is no URL.
[[nodiscard]] std::optional<Origin> OriginOf(const std::string& url);

}  // namespace tarvo::platform
