/*
 * Cuts marker-delimited pieces out of code page 936 text, using the 1-based searches and slices of
 * text/primitives.h.
 */
#include "text/markers.h"

#include "text/primitives.h"

namespace tarvo {

Text TextBetween(std::string_view text, std::string_view left, std::string_view right, int start,
                 bool ignoreCase) {
    // Each quote marker stands for a double quote.
    const Text l = ReplaceAll(left, kQuoteMarker, "\"");
    const Text r = ReplaceAll(right, kQuoteMarker, "\"");
    // For "a[b]c" with "[" and "]": a is 2, p is 3 and b is 4, so Middle(3, 1) gives "b". Markers
    // that touch give a length of 0 and so the empty text.
    const int a = Find(text, l, start, ignoreCase);
    if (a == kNotFound) return {};
    const int p = a + static_cast<int>(l.size());
    const int b = Find(text, r, p, ignoreCase);
    if (b == kNotFound) return {};
    return Middle(text, p, b - p);
}

Text TextLeftOf(std::string_view text, std::string_view marker, int start, bool ignoreCase) {
    int a;
    if (start >= 0) {
        a = Find(text, marker, start, ignoreCase);
    } else {
        const int n = static_cast<int>(text.size());
        const int k = start == -1 ? 0 : -start;
        // Passing n - k + 1 as `before` keeps the match inside the first n - k bytes. With
        // "a:b:c", -1 passes 6 and yields "a:b"; -2 passes 4 and yields "a".
        a = FindLast(text, marker, n - k + 1, ignoreCase);
    }
    if (a == kNotFound) return {};
    return Left(text, a - 1);
}

Text HeaderName(std::string_view line) {
    const int a = Find(line, ":");
    if (a == kNotFound) return {};
    return Trim(Left(line, a - 1));
}

Text HeaderValue(std::string_view line) {
    const int a = Find(line, ":");
    if (a == kNotFound) return {};
    // Right keeps size - a bytes, which are the bytes after the colon: "Host: x" gives " x",
    // trimmed to "x".
    return Trim(Right(line, static_cast<int>(line.size()) - a));
}

}  // namespace tarvo
