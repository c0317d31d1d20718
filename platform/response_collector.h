// What the libcurl-based web stand-ins keep of a response while libcurl hands it over: the
// header block of the latest answer and the body, each within its limit of
// response_limits.h. Pure bookkeeping, no I/O; one collector serves one exchange on one
// thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"

namespace tarvo::platform {

// The header block of the latest answer of one exchange, fed the header lines libcurl
// hands over one by one. Each status line starts a new block and forgets the one before,
// so interim (1xx) answers and followed redirects leave nothing behind. All lines taken
// count towards kMaxResponseHeaderBytes as they arrive, line breaks included.
class HeaderBlock {
  public:
    // What a line taken was.
    enum class Line {
        kStatus,     // a status line; the block now holds it and no field
        kField,      // a header field, now the block's last
        kEnd,        // the empty line that ends the block; the block is unchanged
        kOverLimit,  // the exchange's header bytes passed the limit; nothing kept of it
    };

    // Takes one line as libcurl hands it, with its line break (any trailing CR and LF go).
    Line Take(std::string_view rawLine);

    // Whether the block began with a status line, and that line ("" before one).
    [[nodiscard]] bool HasStatus() const { return !status_.empty(); }
    [[nodiscard]] const std::string& StatusLine() const { return status_; }
    // The block's field lines in order, without the status line.
    [[nodiscard]] const std::vector<std::string>& Fields() const { return fields_; }
    // The field lines, moved out of the block.
    [[nodiscard]] std::vector<std::string> TakeFields() { return std::move(fields_); }

  private:
    std::size_t bytes_ = 0;
    std::string status_;
    std::vector<std::string> fields_;
};

// Appends `size` bytes at `data` to `body` unless that would take it beyond
// kMaxResponseBodyBytes; then `body` stays as it was and the result is false.
[[nodiscard]] bool AppendBodyWithinLimit(Bytes& body, const char* data, std::size_t size);

}  // namespace tarvo::platform
