/*
 * Reads tarvo-cli's config files into ConfigLine records for the argument parser. UsualConfigFile
 * picks at most one usual file. ReadConfigFiles reads that file unless --ignore-config, then each
 * --config file, splitting every line with SplitConfigLine and stopping at the first file or line
 * that fails.
 */
#include "cli/config_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

#include "cli/format.h"

namespace tarvo::cli {
namespace {

constexpr std::string_view kSystemFile = "/etc/tarvo/config";
constexpr std::string_view kUserFile = "tarvo/config";  // under the user's config folder

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

SplitLine SplitConfigLine(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (IsBlank(c)) {
            if (inWord) words.push_back(std::exchange(word, std::string()));
            inWord = false;
            continue;
        }
        // "#" starts a comment only between words, so "a#b" stays one word.
        if (c == '#' && !inWord) break;
        inWord = true;
        if (c == '\\') {
            if (++i >= line.size()) return std::string("the line ends in \"\\\"");
            word += line[i];
        } else if (c == '\'') {
            const size_t close = line.find('\'', i + 1);
            if (close == std::string_view::npos) return std::string("a ' is not closed");
            word += line.substr(i + 1, close - i - 1);
            i = close;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i >= line.size()) return std::string("a \" is not closed");
                if (line[i] == '"') break;
                if (line[i] == '\\' && i + 1 < line.size() &&
                    std::string_view("\\\"$`").find(line[i + 1]) != std::string_view::npos) {
                    ++i;
                }
                word += line[i];
            }
        } else {
            word += c;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

std::optional<std::string> UsualConfigFile(
    const std::function<const char*(const char*)>& variable) {
    std::string folder;
    // XDG_CONFIG_HOME counts only when it is an absolute path; otherwise HOME/.config is used, and
    // with neither only the system file is looked for.
    if (const char* config = variable("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
        folder = config;
    } else if (const char* home = variable("HOME"); home != nullptr && *home != '\0') {
        folder = std::string(home) + "/.config";
    }
    if (!folder.empty()) {
        const std::string user = folder + "/" + std::string(kUserFile);
        // Only existence is checked, and when the user's file exists the system file is not
        // returned.
        if (::access(user.c_str(), F_OK) == 0) return user;
    }
    if (::access(std::string(kSystemFile).c_str(), F_OK) == 0) return std::string(kSystemFile);
    return std::nullopt;
}

std::variant<std::vector<ConfigLine>, UsageError> ReadConfigFiles(
    const Arguments& args, const std::optional<std::string>& usual) {
    std::vector<std::string> files;
    // The usual file is read first, so its lines come before those of every --config file.
    if (usual && !args.ignoreConfig) files.push_back(*usual);
    files.insert(files.end(), args.configFiles.begin(), args.configFiles.end());
    std::vector<ConfigLine> lines;
    for (const std::string& file : files) {
        std::ifstream in(file);
        // Any file that cannot be opened, the usual one included, ends the whole read with a usage
        // error.
        if (!in) {
            return UsageError{"cannot read the config file " + ShortForMessage(file) + ": " +
                              std::strerror(errno)};
        }
        int number = 0;
        for (std::string text; std::getline(in, text);) {
            // Every line is counted, blank and comment ones too, so the number in messages matches
            // the file's own line.
            ++number;
            SplitLine split = SplitConfigLine(text);
            if (const auto* why = std::get_if<std::string>(&split)) {
                return UsageError{ShortForMessage(file) + ":" + std::to_string(number) + ": " +
                                  *why};
            }
            auto& words = std::get<std::vector<std::string>>(split);
            if (!words.empty()) lines.push_back({file, number, std::move(words)});
        }
    }
    return lines;
}

}  // namespace tarvo::cli
