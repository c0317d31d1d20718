// What tarvo-cli prints: one record per input, as text for a person or as one line of JSON
// for a script (resolve/record_json.h), and texts made safe to show on a terminal. The
// service's texts and the user's inputs may hold line breaks, escape sequences and bytes
// that are not UTF-8; shown raw they would split a record or drive the terminal. Texts in
// and out are UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "resolve/record_json.h"

namespace tarvo::cli {

using resolve::JsonRecord;
using resolve::Record;

// The lines "title: ", "author: ", "user: ", "url1: " and "url2: ", each ending in "\n",
// every value escaped with EscapeForTerminal. A failed input gives the lines with empty
// values, so that records stay countable. (JsonRecord gives the JSON form.)
[[nodiscard]] std::string TextRecord(const Record& record);

// `text` with every control character shown as an escape: "\n", "\r", "\t", "\x1b" for
// the other C0 characters and DEL, "\u0085" for C1 characters and for the characters that
// reorder or break lines (U+2028, U+2029, U+202A…U+202E, U+2066…U+2069). A byte that is
// not part of valid UTF-8 shows as "\xff". Everything else is kept, backslashes included.
[[nodiscard]] std::string EscapeForTerminal(std::string_view text);

// An input as a message quotes it: escaped, and cut after `longest` characters (code
// points) with "..." so that one line stays one line of sane length.
[[nodiscard]] std::string ShortForMessage(std::string_view text, std::size_t longest = 80);

}  // namespace tarvo::cli
