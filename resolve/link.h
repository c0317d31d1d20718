// The service's links: finding one in what a user pastes, telling its form, and reading
// the work's id out of a share link's redirect.
//
// Texts are UTF-8. Ids are kept as the decimal texts they are.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::resolve {

// The hosts the service's links are on, besides any configured one.
inline constexpr std::string_view kServiceLinkHosts[] = {"h5.pipix.com", "h5.hulushequ.cn"};

// The first address on one of `hosts` in `input`, else the first http:// or https://
// address (scheme in any letter case); none when there is no address. An address ends
// before white space or any character that cannot belong to one (Chinese punctuation such
// as ，。！ included); an address inside another (in its query) is part of that one. A
// share link ("…/s/" and a code of 6 to 11 letters, digits, "-" or "_") ends after its code
// and the "/" that may follow it; any other address loses the sentence punctuation that may
// stand at its end. A host is matched as IsOnServiceHost matches it.
[[nodiscard]] std::optional<std::string> ExtractLink(std::string_view input,
                                                     const std::vector<std::string>& hosts = {});

// Whether `url` is an absolute http(s) address on one of `hosts`: letter case ignored, and
// a port of 443 (or 80 after http://) and a dot at the end of the name taken as the host
// itself.
[[nodiscard]] bool IsOnServiceHost(std::string_view url, const std::vector<std::string>& hosts);

// The ids a link or a redirect names: the work's, and the shared comment's when there is one.
struct LinkIds {
    std::string itemId{};
    std::string cellId{};

    bool operator==(const LinkIds&) const = default;
};

// A link of the service, by form.
struct ServiceLink {
    std::string host{};       // as asked: as written, less a default port and a final dot
    std::string shareCode{};  // a share link's code; empty for a long link
    std::string sharePath{};  // a share link's path as written: "/s/CODE" or "/s/CODE/"
    LinkIds ids{};            // a long link's ids; empty for a share link

    [[nodiscard]] bool IsShareLink() const { return !shareCode.empty(); }
};

// Reads `url` as a link of the service: a share link "https://HOST/s/CODE[/]" or a long link
// "https://HOST/ppx/item/ID…" or "https://HOST/item/ID…" (http:// too), on one of `hosts`
// as IsOnServiceHost matches them. None for any other address.
[[nodiscard]] std::optional<ServiceLink> ParseServiceLink(std::string_view url,
                                                          const std::vector<std::string>& hosts);

// The address a share link is asked at: over https whatever its scheme, on `host` (the
// link's own, or one that stands in for the service), with its path exactly as written, so
// that a server that knows only the pasted form knows it.
[[nodiscard]] std::string ShareRequest(const ServiceLink& link, std::string_view host);

// The ids in a redirect's target, absolute ("https://h5.pipix.com/ppx/item/ID?…") or relative
// ("/item/ID?…"): the digits after "/item/" (also as "/ppx/item/") and the query's cell_id,
// wherever it stands in the query. None when the target names no work.
[[nodiscard]] std::optional<LinkIds> IdsFromLocation(std::string_view location);

}  // namespace tarvo::resolve
