/*
 * Resolves a method index and appends the default header lines that a request lacks.
 */
#include "web/request_defaults.h"

#include "text/primitives.h"

namespace tarvo {

int MethodIndex(std::optional<int> method) {
    const int index = method.value_or(kMethodGet);
    // An index out of range, such as 8 or -1, falls back to GET.
    return index >= 0 && index < static_cast<int>(kMethods.size()) ? index : kMethodGet;
}

bool ContainsIgnoringCase(std::string_view text, std::string_view needle) {
    // The needle counts anywhere in the text, including inside another line's value.
    return Find(text, needle, 1, true) != kNotFound;
}

Text CompletedHeaders(Text text, std::string_view url, HeaderCompletion what) {
    // Each default line starts with CRLF, so the text is expected to hold at least one line
    // already.
    if (!ContainsIgnoringCase(text, "Accept:")) text += "\r\nAccept: */*";
    if (!ContainsIgnoringCase(text, "Referer:")) text.append("\r\nReferer: ").append(url);
    if (!ContainsIgnoringCase(text, "Accept-Language:")) text += "\r\nAccept-Language: zh-cn";
    if (what.userAgent && !ContainsIgnoringCase(text, "User-Agent:")) {
        text.append("\r\nUser-Agent: ").append(kDefaultAgent);
    }
    if (what.post && !ContainsIgnoringCase(text, "Content-Type:")) {
        text += "\r\nContent-Type: application/x-www-form-urlencoded";
    }
    return text;
}

}  // namespace tarvo
