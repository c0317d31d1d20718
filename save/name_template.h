// Output templates in the form media downloaders use: "%(title)s [%(id)s].%(ext)s" names a
// file, "%(url)s" a line to print. A field is "%(NAME)" with an optional flag ("0" pads with
// zeros, "-" pads on the right), an optional width, and the conversion "s" or "d":
// "%(autonumber)03d". "%%" is one "%"; any other "%" stays as it is.
//
// As a file name, every field's value goes through the one name maker's character rules
// (file_name.h), so that a value can never add a folder, a hidden file or a control
// character; "/" of the template itself makes folders, and each part of the path is cut to
// the file system's limit. Texts are UTF-8; pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "resolve/work.h"
#include "save/file_name.h"

namespace tarvo::save {

// What a template is expanded for: a file name, or a line to print (which knows "url" too).
enum class TemplateUse { kFileName, kPrint };

// The values of one file of one work.
struct NameFields {
    const resolve::Work& work;
    std::string_view ext;  // "mp4", "jpeg"
    int n = 0;             // the picture's number from 1; 0 for a video
    int autonumber = 0;    // the input's number from 1
};

// Whether `text` is a template rather than a plain path: it holds "%(".
[[nodiscard]] bool IsTemplate(std::string_view text);

// Why `text` is no valid template for `use` (an unknown field, a field not closed, a
// conversion other than s or d), one sentence; none when it is valid.
[[nodiscard]] std::optional<std::string> TemplateError(std::string_view text, TemplateUse use);

// Whether the valid template `text` has the field `name`.
[[nodiscard]] bool UsesField(std::string_view text, std::string_view name);

// The valid template `text` as a relative or absolute path: empty parts ("a//b") dropped,
// each part at most kLongestFileName - kNumberRoom bytes (a long part loses the end of its
// stem, never its extension).
[[nodiscard]] std::string ExpandFileName(std::string_view text, const NameFields& fields,
                                         NameCharacters characters = NameCharacters::kSafe);

// Shows one value of the service in a printed line (escaping what a terminal cannot show).
using ShowValue = std::string (*)(std::string_view value);

// The valid template `text` for printing: each value as `show` gives it, "NA" for a field
// the work has no value of (the title and url stay empty then).
[[nodiscard]] std::string ExpandPrint(std::string_view text, const NameFields& fields,
                                      ShowValue show);

}  // namespace tarvo::save
