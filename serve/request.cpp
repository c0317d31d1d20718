#include "serve/request.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>

#include "platform/ascii.h"
#include "platform/utf8.h"

namespace tarvo::serve {
namespace {

using platform::EqualsIgnoringAsciiCase;

constexpr std::string_view kBlanks = " \t";

std::string_view Trimmed(std::string_view text) {
    const size_t start = text.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(kBlanks) - start + 1);
}

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// A decimal number of at most 19 digits; none for anything else.
std::optional<std::uint64_t> Decimal(std::string_view text) {
    if (!AllDigits(text) || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Reads the JSON of a batch body, which is small and flat: one object whose member "urls" is
// an array of strings. Everything else is refused, so no nesting is ever followed.
class BatchReader {
  public:
    explicit BatchReader(std::string_view text) : text_(text) {}

    std::optional<std::vector<std::string>> Read(std::string& why) {
        std::optional<std::vector<std::string>> urls;
        if (!Take('{')) return Fail(why, "the body is not a JSON object");
        if (!Take('}')) {
            do {
                std::optional<std::string> name = String();
                if (!name || !Take(':')) return Fail(why, "the body is not valid JSON");
                if (*name != "urls" || urls) {
                    return Fail(why, "the body may hold only one member, \"urls\"");
                }
                urls = Strings();
                if (!urls) return Fail(why, "\"urls\" must be an array of strings");
            } while (Take(','));
            if (!Take('}')) return Fail(why, "the body is not valid JSON");
        }
        SkipBlanks();
        if (at_ != text_.size()) return Fail(why, "the body is not valid JSON");
        if (!urls || urls->empty()) return Fail(why, "\"urls\" holds no link");
        if (urls->size() > kMostBatchUrls) {
            return Fail(why,
                        "\"urls\" may hold at most " + std::to_string(kMostBatchUrls) + " links");
        }
        return urls;
    }

  private:
    static std::nullopt_t Fail(std::string& why, std::string text) {
        why = std::move(text);
        return std::nullopt;
    }

    void SkipBlanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }

    bool Take(char c) {
        SkipBlanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    std::optional<std::vector<std::string>> Strings() {
        if (!Take('[')) return std::nullopt;
        std::vector<std::string> strings;
        if (Take(']')) return strings;
        do {
            std::optional<std::string> text = String();
            if (!text) return std::nullopt;
            strings.push_back(std::move(*text));
        } while (Take(','));
        if (!Take(']')) return std::nullopt;
        return strings;
    }

    std::optional<unsigned> Hex4() {
        if (text_.size() - at_ < 4) return std::nullopt;
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                return std::nullopt;
            }
        }
        return value;
    }

    // A JSON string; a lone surrogate escape becomes U+FFFD, bytes that are not UTF-8 stay
    // as they are (the resolver finds no link in them).
    std::optional<std::string> String() {
        if (!Take('"')) return std::nullopt;
        std::string out;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return out;
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (at_ == text_.size()) return std::nullopt;
            const char escape = text_[at_++];
            switch (escape) {
                case '"':
                case '\\':
                case '/':
                    out.push_back(escape);
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    std::optional<unsigned> unit = Hex4();
                    if (!unit) return std::nullopt;
                    char32_t point = *unit;
                    if (*unit >= 0xD800 && *unit <= 0xDBFF && text_.substr(at_, 2) == "\\u") {
                        const size_t before = at_;
                        at_ += 2;
                        std::optional<unsigned> low = Hex4();
                        if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                            point = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
                        } else {
                            at_ = before;
                        }
                    }
                    if (point >= 0xD800 && point <= 0xDFFF) point = platform::kReplacementCharacter;
                    platform::AppendUtf8(point, out);
                    break;
                }
                default:
                    return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::string_view text_;
    size_t at_ = 0;
};

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

void AppendPercentEncoded(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreserved(byte)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        }
    }
}

}  // namespace

bool ListenAddress::Loopback() const {
    if (ipv6) return host == "::1";
    in_addr address{};
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1 &&
           (ntohl(address.s_addr) >> 24) == 127;
}

bool ListenAddress::Any() const {
    if (ipv6) {
        in6_addr address{};
        return ::inet_pton(AF_INET6, host.c_str(), &address) == 1 &&
               IN6_IS_ADDR_UNSPECIFIED(&address);
    }
    return host == "0.0.0.0";
}

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
    ListenAddress listen;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos || text.substr(close + 1, 1) != ":") {
            return std::nullopt;
        }
        listen.host = std::string(text.substr(1, close - 1));
        listen.ipv6 = true;
        port = text.substr(close + 2);
        in6_addr address{};
        if (::inet_pton(AF_INET6, listen.host.c_str(), &address) != 1) return std::nullopt;
    } else {
        const size_t colon = text.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        listen.host = std::string(text.substr(0, colon));
        port = text.substr(colon + 1);
        in_addr address{};
        if (::inet_pton(AF_INET, listen.host.c_str(), &address) != 1) return std::nullopt;
    }
    const std::optional<std::uint64_t> number = Decimal(port);
    if (!number || *number > 65535) return std::nullopt;
    listen.port = static_cast<std::uint16_t>(*number);
    return listen;
}

std::optional<std::string> BearerToken(std::string_view authorization) {
    authorization = Trimmed(authorization);
    constexpr std::string_view kScheme = "bearer";
    if (authorization.size() <= kScheme.size() ||
        !EqualsIgnoringAsciiCase(authorization.substr(0, kScheme.size()), kScheme) ||
        kBlanks.find(authorization[kScheme.size()]) == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view token = Trimmed(authorization.substr(kScheme.size()));
    if (token.empty()) return std::nullopt;
    return std::string(token);
}

std::optional<std::string> CookieValue(std::string_view cookies, std::string_view name) {
    while (!cookies.empty()) {
        const size_t end = cookies.find(';');
        const std::string_view pair = Trimmed(cookies.substr(0, end));
        const size_t equals = pair.find('=');
        if (equals != std::string_view::npos && Trimmed(pair.substr(0, equals)) == name) {
            std::string_view value = Trimmed(pair.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            return std::string(value);
        }
        if (end == std::string_view::npos) break;
        cookies.remove_prefix(end + 1);
    }
    return std::nullopt;
}

bool SameToken(std::string_view given, std::string_view expected) {
    // Every byte of `expected` is looked at whatever `given` holds; only its length, which
    // a generated token does not hide either, decides early.
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (size_t i = 0; i < expected.size(); ++i) {
        const char g = i < given.size() ? given[i] : '\0';
        difference |= static_cast<unsigned char>(g ^ expected[i]);
    }
    return difference == 0 && !expected.empty();
}

std::optional<std::vector<std::string>> BatchUrls(std::string_view body, std::string& why) {
    return BatchReader(body).Read(why);
}

bool IsWorkId(std::string_view id) {
    if (id.size() != 32) return false;
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::optional<std::size_t> FileNumber(std::string_view text) {
    if (text.empty() || text.size() > 4 || text.front() == '0') return std::nullopt;
    const std::optional<std::uint64_t> number = Decimal(text);
    if (!number) return std::nullopt;
    return static_cast<std::size_t>(*number);
}

std::optional<std::string> SingleByteRange(std::string_view header) {
    header = Trimmed(header);
    constexpr std::string_view kUnit = "bytes=";
    if (header.size() <= kUnit.size() ||
        !EqualsIgnoringAsciiCase(header.substr(0, kUnit.size()), kUnit)) {
        return std::nullopt;
    }
    const std::string_view span = Trimmed(header.substr(kUnit.size()));
    const size_t dash = span.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view first = Trimmed(span.substr(0, dash));
    const std::string_view last = Trimmed(span.substr(dash + 1));
    const std::optional<std::uint64_t> from = Decimal(first);
    const std::optional<std::uint64_t> to = Decimal(last);
    if (first.empty()) {
        if (!to || *to == 0) return std::nullopt;
        return "bytes=-" + std::to_string(*to);
    }
    if (!from) return std::nullopt;
    if (last.empty()) return "bytes=" + std::to_string(*from) + "-";
    if (!to || *to < *from) return std::nullopt;
    return "bytes=" + std::to_string(*from) + "-" + std::to_string(*to);
}

std::string EncodeQuery(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out.push_back('&');
        AppendPercentEncoded(out, name);
        out.push_back('=');
        AppendPercentEncoded(out, value);
    }
    return out;
}

std::string AttachmentDisposition(std::string_view name) {
    std::string fallback;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80) continue;  // one "_" a character, not one a byte
        const bool plain = byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\' && c != '%';
        fallback.push_back(plain ? c : '_');
    }
    std::string out = "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''";
    AppendPercentEncoded(out, name);
    return out;
}

}  // namespace tarvo::serve
