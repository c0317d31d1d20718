// tarvo-cli's command line: the words it was given, read into one plain struct. Texts are
// UTF-8 as the shell passed them. Pure: it reads no file and writes nothing.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo::cli {

enum class Command { kResolve, kDownload, kDoctor, kServe };

// How much goes to standard error besides the errors themselves.
enum class Verbosity { kQuiet, kNormal, kVerbose };

// A program that --print-command writes a command line for.
enum class Downloader { kCurl, kWget, kAria2c };

struct Arguments {
    Command command = Command::kResolve;
    std::vector<std::string> inputs;      // "-" stands for the lines of standard input
    std::vector<std::string> batchFiles;  // -a: files of inputs, "-" standard input
    bool json = false;
    bool simulate = false;            // -s: resolve and print, download nothing
    std::vector<std::string> prints;  // --print templates, one line each a work
    std::optional<Downloader> printCommand;
    bool newline = false;              // progress as one line per update
    std::optional<std::string> paths;  // -P: the folder names and templates are relative to
    bool restrictFilenames = false;
    std::optional<std::string> downloadArchive;  // the file of the works saved
    std::vector<std::string> configFiles;        // --config: read besides the usual ones
    bool ignoreConfig = false;                   // --ignore-config: read none of the usual
    int jobs = 4;
    Verbosity verbosity = Verbosity::kNormal;
    // -o: a file, a directory, a device, or "-"; or a template (save/name_template.h)
    std::optional<std::string> output;
    bool noClobber = false;
    std::optional<std::string> host;     // every request goes to this host (the sample service)
    std::optional<std::string> apiHost;  // the app API's host
    std::optional<std::string> proxy;
    std::optional<std::string> caFile;  // --cacert, else TARVO_CA_FILE (read by the caller)
    bool insecure = false;
    std::optional<std::chrono::milliseconds> connectTimeout;
    std::optional<std::chrono::milliseconds> maxTime;
    std::optional<std::chrono::milliseconds> linkTimeout;  // resolving one input, in all
    // serve's own: where it listens ("ADDR:PORT"), its token ("auto": generated), the one
    // origin whose pages may call it, resolves a minute per client (0: no limit).
    std::optional<std::string> listen;
    std::optional<std::string> token;
    std::optional<std::string> cors;
    std::optional<int> rateLimit;
};

// What the command line asks for when it is not a run.
struct ShowHelp {};
struct ShowVersion {};
struct UsageError {
    std::string reason;  // one line, without "tarvo-cli: "
};

using ParsedArguments = std::variant<Arguments, ShowHelp, ShowVersion, UsageError>;

inline constexpr int kMostJobs = 64;
inline constexpr int kMostRateLimit = 1000000;

// One line of a config file, split into words as a shell splits them.
struct ConfigLine {
    std::string file;
    int number = 0;  // from 1
    std::vector<std::string> words;
};

// Whether a parse may end without an input: the first look at the command line, which
// only tells which config files to read (they may hold -a).
enum class InputCheck { kRequired, kLater };

// Reads `words` (argv without the program's name), after the options of `config`, so that
// the command line wins. Options may stand anywhere after the command, as "--name value",
// "--name=value", "-o value" or "-ovalue"; "--" ends them. A config line holds options
// only: an option of the other command is passed over there, and anything else that is
// not valid is a usage error that names the file and line.
[[nodiscard]] ParsedArguments ParseArguments(const std::vector<std::string>& words,
                                             const std::vector<ConfigLine>& config = {},
                                             InputCheck inputs = InputCheck::kRequired);

// The text of --help.
[[nodiscard]] std::string_view HelpText();

}  // namespace tarvo::cli
