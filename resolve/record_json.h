// One input's result as a JSON object: the form `tarvo-cli resolve --json` prints a line of,
// and the server answers with, so that a script reads both alike. Bytes that are not valid
// UTF-8 become U+FFFD, so the text is valid UTF-8 whatever the service sent. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "resolve/work.h"

namespace tarvo::resolve {

// One input's result.
struct Record {
    std::optional<std::string> link{};  // the link found in the input
    std::optional<Work> work{};         // none when the input failed
    std::string failure{};              // why it failed, one sentence; empty when not
};

// One JSON object without a line end: link, title, user, url1, url2, author, item_id,
// type, videos, images, cover, route, routes, and error (null unless failed), then
// `moreMembers` when not empty: members already written as JSON ("\"id\":\"…\"").
[[nodiscard]] std::string JsonRecord(const Record& record, std::string_view moreMembers = {});

// Appends `text` to `out` as a JSON string, quotes included, malformed bytes as U+FFFD.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace tarvo::resolve
