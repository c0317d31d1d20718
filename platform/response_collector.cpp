/*
 * Keeps the header block and body of a response within the limits of response_limits.h: Take
 * counts each raw line before it trims or sorts it, and AppendBodyWithinLimit grows the body only
 * when the whole chunk fits.
 */
#include "platform/response_collector.h"

#include "base/curl_support.h"
#include "platform/response_limits.h"

namespace tarvo::platform {

using base::IsStatusLine;

HeaderBlock::Line HeaderBlock::Take(std::string_view rawLine) {
    bytes_ += rawLine.size();
    // bytes_ only grows, so once the limit is passed every later line of the exchange is refused
    // as well.
    if (bytes_ > kMaxResponseHeaderBytes) return Line::kOverLimit;
    std::string_view line = rawLine;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) return Line::kEnd;
    if (IsStatusLine(line)) {
        status_ = line;
        fields_.clear();
        return Line::kStatus;
    }
    fields_.emplace_back(line);
    return Line::kField;
}

bool AppendBodyWithinLimit(Bytes& body, const char* data, std::size_t size) {
    // Written as a subtraction so that body.size() + size cannot wrap around.
    if (size > kMaxResponseBodyBytes - body.size()) return false;
    body.insert(body.end(), data, data + size);
    return true;
}

}  // namespace tarvo::platform
