// The parts of a request to the server that it reads itself, beside what libmicrohttpd
// parses: the listen address, the token of a request, the body of a batch, a file's id and
// number, a Range header, and the query that the page's address keeps. Each takes any bytes
// a client may send and gives nothing (or false) for what it does not accept. Texts are
// UTF-8 or bytes as they came; pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo::serve {

// Where the server listens: "127.0.0.1:8686", "0.0.0.0:0", "[::1]:8686", "[::]:8686".
struct ListenAddress {
    std::string host;  // the numeric address, without brackets
    std::uint16_t port = 0;
    bool ipv6 = false;

    // Whether only this machine can reach it (127.0.0.0/8 or ::1).
    [[nodiscard]] bool Loopback() const;
    // Whether it is every address of the machine (0.0.0.0 or ::).
    [[nodiscard]] bool Any() const;
};

// A numeric IPv4 address with a port, or an IPv6 one in brackets with a port; none for
// anything else (a name, a missing or too large port).
[[nodiscard]] std::optional<ListenAddress> ParseListenAddress(std::string_view text);

// The token of "Authorization: Bearer T" (the scheme in any case); none for another scheme.
[[nodiscard]] std::optional<std::string> BearerToken(std::string_view authorization);

// The value of the cookie `name` in a Cookie header ("a=1; tarvo_token=T"); none when absent.
[[nodiscard]] std::optional<std::string> CookieValue(std::string_view cookies,
                                                     std::string_view name);

// Whether two tokens are equal, in a time that does not depend on where they differ.
[[nodiscard]] bool SameToken(std::string_view given, std::string_view expected);

// The most links one batch request may hold.
inline constexpr std::size_t kMostBatchUrls = 50;

// The links of a batch body {"urls": ["…", …]}: 1 to kMostBatchUrls strings. Otherwise none,
// and `why` says what is wrong, in a sentence.
[[nodiscard]] std::optional<std::vector<std::string>> BatchUrls(std::string_view body,
                                                                std::string& why);

// Whether `id` has the form of the server's ids: 32 lower-case hexadecimal digits.
[[nodiscard]] bool IsWorkId(std::string_view id);

// A file's number, "1" to "9999" without leading zero; none otherwise.
[[nodiscard]] std::optional<std::size_t> FileNumber(std::string_view text);

// A Range header of one span of bytes, "bytes=A-B", "bytes=A-" or "bytes=-N", written
// again in that form (blanks dropped) to be passed on; none for anything else (several
// spans, another unit, B < A), which is then not passed on and the whole file is sent.
[[nodiscard]] std::optional<std::string> SingleByteRange(std::string_view header);

// `pairs` as a query "a=1&b=x%20y", every byte but unreserved ones percent-encoded.
[[nodiscard]] std::string EncodeQuery(
    const std::vector<std::pair<std::string, std::string>>& pairs);

// A Content-Disposition that saves as `name` (UTF-8): attachment; filename="…" with every
// byte that is not printable ASCII, and each of " \ %, as "_"; then filename*=UTF-8''…
// percent-encoded, for the clients that read it (RFC 6266). A character outside printable
// ASCII is one "_" of the fallback.
[[nodiscard]] std::string AttachmentDisposition(std::string_view name);

}  // namespace tarvo::serve
