// Code page 936 to and from UTF-16, as glibc's iconv reads and writes CP936, through tables
// that iconv fills once per process. Reading, a byte that starts no valid character becomes
// "?" (a lead byte takes a following byte of the trail range with it); writing, a character
// that code page 936 cannot hold becomes "?", one per character (a surrogate pair is one
// character). Any thread.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::platform {

// Appends the UTF-16 of the code page 936 text `in` to `out`.
void Decode936(std::string_view in, std::u16string& out);

// Appends the code page 936 bytes of the UTF-16 text `in` to `out`.
void Encode936(std::u16string_view in, std::string& out);

}  // namespace tarvo::platform
