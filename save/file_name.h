// The name a saved work's file gets when the user names none: one maker for every program
// that saves (the command line, the window, a server), so that each names a work alike.
//
// A work's title and id come from the service and may hold anything: path separators, line
// breaks, escape sequences, characters that reorder the text around them, or bytes that are
// not UTF-8. The name holds none of them and fits every file system's limit, so that it is
// what it looks like, can be shown on a terminal as it is, and can be written. Texts are
// UTF-8; pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "resolve/work.h"

namespace tarvo::save {

// The most bytes one file name may take (NAME_MAX of Linux's file systems).
inline constexpr std::size_t kLongestFileName = 255;
// Bytes left free for the "-N" that numbers the files of a work with several.
inline constexpr std::size_t kNumberRoom = 8;

// "TITLE [ITEM_ID]" followed by `extension` (short and safe, such as ".mp4"). Every
// character that a terminal would have to show escaped (C0 and C1 controls, DEL, U+2028,
// U+2029, the direction controls U+061C, U+200E, U+200F, U+202A…U+202E, U+2066…U+2069), a
// byte that is not part of valid UTF-8, and each of / \ : * ? " < > | becomes "_". The title
// loses the dots, blanks and "_" at its ends ("-" too at its start, so that the name is no
// hidden file or option), is cut on a character boundary to a sensible length, and is
// "video" when nothing is left. The id keeps its letters, digits, "-" and "_". The whole name
// is at most kLongestFileName - kNumberRoom bytes: a long id shortens the title first, and is
// itself cut only when it would leave the title almost no room.
[[nodiscard]] std::string DefaultFileName(const resolve::Work& work, std::string_view extension);

// How strictly a part of a name is cut to safe characters.
enum class NameCharacters {
    kSafe,   // DefaultFileName's rules
    kAscii,  // those, and then only ASCII letters, digits, "-", "_" and "."; others (a blank
             // too) become "_"
};

// `text` as one part of a file name by DefaultFileName's rules for the title: every unsafe
// character and ill-formed byte "_", the dots, blanks and "_" at its ends removed, a "-" at
// its start too; empty when nothing is left. Not cut to any length.
[[nodiscard]] std::string SafeNamePart(std::string_view text,
                                       NameCharacters characters = NameCharacters::kSafe);

// Valid UTF-8 `text` cut to at most `longest` bytes on a character boundary.
[[nodiscard]] std::string CutAtCharacter(std::string text, std::size_t longest);

}  // namespace tarvo::save
