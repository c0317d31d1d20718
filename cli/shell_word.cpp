/*
 * Quotes a file name for printing: bare when terminal escaping would leave it unchanged, otherwise
 * bash $'…' built one UTF-8 sequence at a time; PosixShellWord instead single-quotes for any POSIX
 * shell.
 */
#include "cli/shell_word.h"

#include <cstdio>

#include "base/ascii.h"
#include "base/utf8.h"
#include "cli/format.h"

namespace tarvo::cli {

std::string ShellWord(std::string_view name) {
    if (EscapeForTerminal(name) == name) return std::string(name);
    std::string word = "$'";
    while (!name.empty()) {
        const base::Utf8Sequence character = base::ReadUtf8ByteWise(name);
        const std::string_view bytes = name.substr(0, character.length);
        name.remove_prefix(character.length);
        if (bytes == "\\" || bytes == "'") {
            word += '\\';
            word += bytes;
        } else if (character.wellFormed && EscapeForTerminal(bytes) == bytes) {
            word += bytes;
        } else {
            // Bytes, not code points: "\u" would depend on the reading shell's locale.
            for (const char byte : bytes) {
                // "\x" plus two hex digits plus the closing zero need five bytes, so eight is
                // enough; a byte 0xff becomes "\xff".
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\x%02x",
                              static_cast<unsigned>(static_cast<unsigned char>(byte)));
                word += escape;
            }
        }
    }
    return word + "'";
}

std::string PosixShellWord(std::string_view word) {
    constexpr std::string_view kPlain = "_@%+=:,./-";
    // An empty word is never plain, so it prints as '' and still stays one shell word.
    bool plain = !word.empty();
    for (const char c : word) {
        plain = plain && (base::IsAsciiAlnum(c) || kPlain.find(c) != std::string_view::npos);
    }
    if (plain) return std::string(word);
    std::string quoted = "'";
    // Each quote ends the quoting, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace tarvo::cli
