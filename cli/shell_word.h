// A file name as tarvo-cli prints it: the name itself, byte for byte, whenever a terminal
// can show it as it is, so that a script can use what it reads ("$(tarvo-cli download …)");
// otherwise one word in bash's $'…' quoting, which shows every control character as an
// escape and which a shell turns back into the very name. Texts are UTF-8 or bytes as the
// name holds them; pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::cli {

// `name` as it is when EscapeForTerminal would leave it unchanged; else $'…' in which every
// character that EscapeForTerminal escapes, and every byte that is not part of valid UTF-8,
// is written as "\xHH" escapes of its bytes, and "\" and "'" as "\\" and "\'".
[[nodiscard]] std::string ShellWord(std::string_view name);

// `word` as one word of any POSIX shell (sh, dash, bash, zsh): as it is when it is not empty
// and holds only ASCII letters, digits and "_@%+=:,./-"; else in single quotes, in which
// every byte stands for itself, each "'" written as '\''.
[[nodiscard]] std::string PosixShellWord(std::string_view word);

}  // namespace tarvo::cli
