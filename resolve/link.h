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

// The first http:// or https:// address in `input` (scheme in any letter case). It ends
// before white space or any character that cannot belong to an address (Chinese
// punctuation such as ，。！ included). A share link ("…/s/" and a code of 6 to 11 letters,
// digits, "-" or "_") ends after its code and the "/" that may follow it; any other address
// loses the sentence punctuation that may stand at its end.
[[nodiscard]] std::optional<std::string> ExtractLink(std::string_view input);

// The ids a link or a redirect names: the work's, and the shared comment's when there is one.
struct LinkIds {
    std::string itemId{};
    std::string cellId{};

    bool operator==(const LinkIds&) const = default;
};

// A link of the service, by form.
struct ServiceLink {
    std::string host{};       // as written, port included
    std::string shareCode{};  // a share link's code; empty for a long link
    LinkIds ids{};            // a long link's ids; empty for a share link

    [[nodiscard]] bool IsShareLink() const { return !shareCode.empty(); }
};

// Reads `url` as a link of the service: a share link "https://HOST/s/CODE[/]" or a long link
// "https://HOST/ppx/item/ID…" or "https://HOST/item/ID…", on one of `hosts` (letter case
// ignored). None for any other address.
[[nodiscard]] std::optional<ServiceLink> ParseServiceLink(std::string_view url,
                                                          const std::vector<std::string>& hosts);

// The ids in a redirect's target, absolute ("https://h5.pipix.com/ppx/item/ID?…") or relative
// ("/item/ID?…"): the digits after "/item/" (also as "/ppx/item/") and the query's cell_id,
// wherever it stands in the query. None when the target names no work.
[[nodiscard]] std::optional<LinkIds> IdsFromLocation(std::string_view location);

}  // namespace tarvo::resolve
