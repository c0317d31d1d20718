// What each route reads out of its answers: the share page's HTML, a comment API's JSON, the
// detail endpoints' JSON. Nothing here makes a request (routes.cpp asks, these read), so
// that any bytes can be handed to them, as the fuzzers do. Texts are UTF-8; any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"
#include "resolve/route.h"

namespace tarvo::resolve {

// The contents of the script elements of `html` whose id attribute is RENDER_DATA
// (attributes in any order, any quoting), in order, each as JSON text: percent-decoded when
// it is percent-encoded, twice when it was encoded twice, as it is when it is plain.
[[nodiscard]] std::vector<std::string> RenderData(std::string_view html);

// The share page: the work in the first RENDER_DATA element that is JSON, its title as the
// fallback title (else a share title that is not the service's fixed phrase), the shared
// comment's author among the page's comments.
[[nodiscard]] RouteAnswer ReadSharePage(const net::Result& page, const RouteTarget& target);

// A comment API's answer: the work carried by the comments at `entries`, the first about the
// target's work that has media, else the first about it at all.
[[nodiscard]] RouteAnswer ReadCommentApi(const net::Result& answer, const RouteTarget& target,
                                         std::span<const std::size_t> entries);

// The detail endpoints' answers: the work's, read as the window's job reads it, and the
// shared comment's, for its author (an empty result when no comment was shared).
[[nodiscard]] RouteAnswer ReadDetail(const net::Result& item, const net::Result& cell);

}  // namespace tarvo::resolve
