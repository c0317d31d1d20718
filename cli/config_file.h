// tarvo-cli's config files: options, one per line, as one would type them after the command
// ("-o '%(title)s.%(ext)s'"), read before the command line so that the command line wins.
// The user's file is $XDG_CONFIG_HOME/tarvo/config (else ~/.config/tarvo/config), or
// /etc/tarvo/config when the user has none; --config FILE adds one, read after them;
// --ignore-config reads neither of the usual ones. Texts are UTF-8.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/arguments.h"

namespace tarvo::cli {

// One line split into words as a POSIX shell splits them: blanks between words; '…' keeps
// every character; "…" keeps every character but "\" before \ " $ ` ; "\" before any other
// character outside quotes keeps that character; "#" at the start of a word begins a
// comment. Why not, when a quote is not closed or the line ends in "\".
using SplitLine = std::variant<std::vector<std::string>, std::string>;
[[nodiscard]] SplitLine SplitConfigLine(std::string_view line);

// The usual config file for the environment `variable` reads (XDG_CONFIG_HOME and HOME):
// the user's when there is one, else the system's, else none.
[[nodiscard]] std::optional<std::string> UsualConfigFile(
    const std::function<const char*(const char*)>& variable);

// The lines of the config files `args` asks for (the usual one unless --ignore-config, then
// those of --config): each line that holds words, with its file and number. A usage error
// when a file of --config cannot be read, or a line cannot be split, naming file and line.
[[nodiscard]] std::variant<std::vector<ConfigLine>, UsageError> ReadConfigFiles(
    const Arguments& args, const std::optional<std::string>& usual);

}  // namespace tarvo::cli
