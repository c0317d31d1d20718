/*
 * Turns a command line, after the lines of its config files, into one Arguments value, or into a
 * request for help, a request for the version, or a usage error with its reason. ParseArguments
 * takes the command from the first word. It then feeds each ConfigLine, and after them the
 * remaining words, through ParseWords into the same Arguments. So a single-valued option given
 * later replaces an earlier one, while lists such as batch files and print templates grow in
 * reading order. ParseWords looks each word up in kOptions and hands flags to ApplyFlag and
 * options with values to Apply, which checks and stores them; last come the checks of what each
 * command accepts.
 */
#include "cli/arguments.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace tarvo::cli {
namespace {

// The text HelpText returns, in one raw literal so that its lines print exactly as written;
// nothing in it is built from kOptions, so the two are kept in step by hand.
constexpr std::string_view kHelpText = R"(Usage:
  tarvo-cli resolve [OPTION]... INPUT...
  tarvo-cli download [OPTION]... INPUT...
  tarvo-cli doctor [OPTION]... LINK
  tarvo-cli serve [OPTION]...
  tarvo-cli --help | --version

Turns share links of the short-video service 皮皮虾 into the work's title, author and
sharing user, and the direct addresses of its video or images; downloads them too.

INPUT is a share link, or a whole share text as the app copies it (words around the
link): the first http:// or https:// address in it is taken. An INPUT of "-" reads
inputs from standard input, one a line, each resolved as soon as it arrives. "--" ends
the options, so that an INPUT after it may begin with "-".

resolve   prints, for each input, the lines "title: ", "author: ", "user: ", "url1: "
          and "url2: ", with an empty line between inputs. Inputs are resolved several
          at a time; each result is printed, in input order, as soon as it is ready.

download  resolves each INPUT and saves its best video, or every image of an image
          post (NAME-1.jpeg, NAME-2.jpeg, ...), each into its own file, and prints the
          name of each file saved as it is on disk (as one $'...' word of bash only
          when a terminal cannot show it). A file appears only when it is complete.
          When the video's addresses have expired, or one answers 403 or 410, the
          service is asked again once for fresh ones (said with -v).
  -o, --output PATH   where to save. A file is replaced, as curl does, unless
                      --no-clobber; a symbolic link's target receives the download; a
                      directory receives the file under its default name; a device or
                      FIFO is written into as it is (-o /dev/null discards); "-" is
                      standard output. Default: "TITLE [ITEM_ID].mp4" here, at most
                      255 bytes, with control and direction characters and / \ : * ?
                      " < > | made "_". A PATH holding "%(" is a template instead:
                      "%(author)s/%(title)s.%(ext)s" (see TEMPLATES); "/" in it makes
                      folders, created as needed
  -P, --paths DIR     the folder that the default name and a template are relative to,
                      created as needed
  --restrict-filenames
                      keep the values of a name to ASCII letters, digits, - _ and .;
                      every other character, a blank too, becomes "_"
  --no-clobber        fail, before downloading, rather than replace an existing file
  --newline           print the progress as one line per update, for programs that read
                      it, even when standard error is no terminal
  --download-archive FILE
                      skip the works that FILE lists (said with -v), and add a line
                      "pipix ID" to it for each work saved, once its files are complete;
                      several runs may share FILE

doctor    resolves one LINK step by step and says, for the share link and for each
          route on its own, the request, its status and time, and the outcome
          (answered, empty, error or unreachable, and what it gave: title, number of
          clean and marked copies, images); then one block to paste into a bug
          report: version, build, route table, each route's outcome, the link's code
          and id, and nothing of the user's (no cookie, proxy, file or path). Exit
          status 0 when the link reaches a clean copy (or an image post), else 1.

serve     serves the resolver over HTTP/1.1: a page at / to paste a share text into
          (for a phone on the same network), and a JSON API for programs:
          GET /api/v1/resolve?url=TEXT, POST /api/v1/resolve {"urls":[...]} (at most
          50), GET /api/v1/health, GET /api/v1/file?id=ID&n=K (a file of a work this
          server resolved, saved under the name download gives it). The first line
          printed is "listening on http://ADDR:PORT/"; each request is logged on
          standard error (-q: none), without its query. SIGTERM or SIGINT stops
          accepting, lets what is in flight finish (at most 10 s) and exits with 0.
  --listen ADDR:PORT  where to listen (default 127.0.0.1:8686; [::1]:PORT for IPv6;
                      port 0: any free one). An address other than loopback needs
                      --token
  --token TOKEN       ask every /api/ request for TOKEN, as "Authorization: Bearer
                      TOKEN" or the page's cookie; "auto" makes a random one and
                      prints it. For an address other than loopback, the page's
                      address with the token is printed, and as a QR code
  --cors ORIGIN       let pages of ORIGIN (such as https://example.com) call the API
                      (default: no other origin)
  --rate-limit N      resolves a minute that each client address may ask for, a batch
                      counting each link (default 60; 0: no limit)

Options of resolve and download:
  -a, --batch-file FILE
                      read inputs from FILE ("-": standard input), one a line, as they
                      arrive; blank lines and lines starting with # or ; are skipped.
                      Its inputs come after those of the command line
  -j, --dump-json     one JSON object per input and line instead of the text lines,
                      with the members link, title, user, url1, url2 (empty strings
                      where nothing was found), author, item_id, type ("video" or
                      "images"), videos ([{"url", "watermarked": true, false or null,
                      "expires": Unix seconds or null}], the copy without watermark
                      first), images, cover, route (the route of url1), routes (every
                      route that answered), and error (null, or why the input failed).
                      With download: nothing is saved
  --json              the same as --dump-json
  -s, --simulate      resolve and print as resolve does; download nothing
  --print TEMPLATE    print one line a work: TEMPLATE with its fields (see TEMPLATES,
                      and %(url)s, the best address), in place of the text lines; may
                      be given more than once. With download: nothing is saved
  --print-command PROGRAM
                      print, for each file of a work, a command of PROGRAM (curl,
                      wget or aria2c) that saves it under the name download would give
                      it, with the headers the service needs, quoted for a POSIX
                      shell; --cacert and -k are passed on. Nothing is saved
  --jobs N            resolve at most N inputs at a time (1 to 64; default 4)

Options of every command:
  --host HOST         send every request to HOST, e.g. the sample service's
                      127.0.0.1:PORT (default: each address's own host)
  --api-host HOST     the host of the service's app API
  --proxy URL         the proxy of every request, resolving and downloading alike
                      (default: the variables https_proxy, http_proxy, no_proxy)
  --connect-timeout S give up connecting to a server after S seconds (default 10)
  --max-time S        give up any one request after S seconds (default: 20 for each
                      request while resolving; a download may take as long as its
                      bytes keep arriving, but fails after 30 s without one)
  --link-timeout S    give up resolving one input after S seconds in all, its share
                      link and every route together (default 45); a host that timed
                      out is not asked again for the same input
  --cacert FILE       trust the certificate authorities in FILE (default: the file
                      named by TARVO_CA_FILE, else the system's)
  -k, --insecure      do not check server certificates
  -q, --quiet         print nothing on standard error but errors
  -v, --verbose       print one line on standard error for each request: route,
                      address (and where a redirect led), status and time
  --config FILE       read options from FILE too, after the usual config file and
                      before the command line (see CONFIG FILES)
  --ignore-config     read none of the usual config files
  -h, --help          print this help
  --version           print the name and version

TEMPLATES
  A field is %(NAME)s, or %(NAME)d for a number, with an optional flag 0 (pad with
  zeros) or - (pad on the right) and width: %(autonumber)03d. %% is one %.
  title       the work's title ("video" in a file name when it has none)
  id          the work's item id
  author      the work's author
  ext         mp4, or the picture's type (jpeg)
  n           the picture's number of an image post, from 1 (else NA); without it,
              the files of an image post get -1, -2, ... before the extension
  autonumber  the input's number, from 1
  route       the route that gave the best address
  watermarked clean, marked or unknown
  upload_date NA: no answer of the service carries one
  A value in a file name follows the default name's rules (no "/", no control
  characters, no leading dot or -), and each part of the path is at most 255 bytes.
  The default name is "%(title)s [%(id)s].%(ext)s". A name given to two works of one
  run is saved the second time with -2 (-3, ...) before its extension.

CONFIG FILES
  Options are read first from $XDG_CONFIG_HOME/tarvo/config (else
  ~/.config/tarvo/config), or from /etc/tarvo/config when the user has none, then from
  each --config FILE, one option a line as it is typed after the command, in a shell's
  quoting ('...', "...", \); blank lines and words from # on are skipped. The command
  line wins; an option of the other command waits for it. A line that is not valid is a
  usage error naming file and line.

Output is UTF-8. In the text form, control characters in the service's texts are shown
escaped (\n, \t, \x1b, ...), never sent to the terminal as they are.

Exit status:
  0              every input was resolved (for download: and every file saved)
  1              some input failed (no link, a link of another site, the service not
                 reached or its time limit run out, nothing found, the download or
                 the file), with one line on standard error for each; or standard
                 output could not be written. A local write that fails ends the
                 batch; a file name that is refused fails its input alone
  2              usage error, or serve cannot listen
  129, 130, 143  stopped by SIGHUP, SIGINT, SIGTERM (the partial file is removed);
                 serve exits with 0 on SIGINT and SIGTERM
)";

// The largest value Seconds accepts, 24 hours (86400 s), for each of the three durations; a larger
// value is a usage error, not clamped.
constexpr double kLongestSeconds = 24.0 * 3600;

// What an option sets, apart from how it was spelled: "json" and "dump-json" (-j) share kJson, so
// Apply and ApplyFlag switch on the key alone.
enum class Key {
    kBatchFile,
    kJson,
    kSimulate,
    kPrint,
    kPrintCommand,
    kNewline,
    kPaths,
    kRestrictFilenames,
    kDownloadArchive,
    kConfig,
    kIgnoreConfig,
    kJobs,
    kOutput,
    kNoClobber,
    kHost,
    kApiHost,
    kProxy,
    kConnectTimeout,
    kMaxTime,
    kLinkTimeout,
    kCaFile,
    kInsecure,
    kQuiet,
    kVerbose,
    kListen,
    kToken,
    kCors,
    kRateLimit,
    kHelp,
    kVersion,
};

// One row of kOptions: how an option is written, and whether a value belongs to it.
struct Option {
    std::string_view name;  // without "--"
    char shortName;         // 0: none
    // true: ParseWords takes a value, attached or the following word, and passes it to Apply;
    // false: the option is a flag for ApplyFlag, and an attached value is an error.
    bool takesValue;
    Key key;
    std::optional<Command> only;  // the one command it belongs to, if any
};

// Every option ParseWords accepts, 31 rows; any other name is an unknown option. Long names and
// short letters are each unique, so the first match found is the only one. Only kDownload and
// kServe appear as a row's command; doctor has no option of its own.
constexpr std::array kOptions = {
    Option{"batch-file", 'a', true, Key::kBatchFile, std::nullopt},
    Option{"json", 0, false, Key::kJson, std::nullopt},
    Option{"dump-json", 'j', false, Key::kJson, std::nullopt},
    Option{"simulate", 's', false, Key::kSimulate, std::nullopt},
    Option{"print", 0, true, Key::kPrint, std::nullopt},
    Option{"print-command", 0, true, Key::kPrintCommand, std::nullopt},
    Option{"jobs", 0, true, Key::kJobs, std::nullopt},
    Option{"output", 'o', true, Key::kOutput, Command::kDownload},
    Option{"paths", 'P', true, Key::kPaths, Command::kDownload},
    Option{"restrict-filenames", 0, false, Key::kRestrictFilenames, Command::kDownload},
    Option{"no-clobber", 0, false, Key::kNoClobber, Command::kDownload},
    Option{"newline", 0, false, Key::kNewline, Command::kDownload},
    Option{"download-archive", 0, true, Key::kDownloadArchive, Command::kDownload},
    Option{"host", 0, true, Key::kHost, std::nullopt},
    Option{"api-host", 0, true, Key::kApiHost, std::nullopt},
    Option{"proxy", 0, true, Key::kProxy, std::nullopt},
    Option{"connect-timeout", 0, true, Key::kConnectTimeout, std::nullopt},
    Option{"max-time", 0, true, Key::kMaxTime, std::nullopt},
    Option{"link-timeout", 0, true, Key::kLinkTimeout, std::nullopt},
    Option{"cacert", 0, true, Key::kCaFile, std::nullopt},
    Option{"insecure", 'k', false, Key::kInsecure, std::nullopt},
    Option{"quiet", 'q', false, Key::kQuiet, std::nullopt},
    Option{"verbose", 'v', false, Key::kVerbose, std::nullopt},
    Option{"config", 0, true, Key::kConfig, std::nullopt},
    Option{"ignore-config", 0, false, Key::kIgnoreConfig, std::nullopt},
    Option{"listen", 0, true, Key::kListen, Command::kServe},
    Option{"token", 0, true, Key::kToken, Command::kServe},
    Option{"cors", 0, true, Key::kCors, Command::kServe},
    Option{"rate-limit", 0, true, Key::kRateLimit, Command::kServe},
    Option{"help", 'h', false, Key::kHelp, std::nullopt},
    Option{"version", 0, false, Key::kVersion, std::nullopt},
};

// Linear search by exact, case-sensitive name, with the "--" and any "=value" already removed; no
// prefix is accepted, so "--verb" is unknown.
const Option* FindLong(std::string_view name) {
    for (const Option& option : kOptions) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

// The test of shortName against 0 keeps a row without a short form from ever matching, whatever
// byte follows the '-'.
const Option* FindShort(char name) {
    for (const Option& option : kOptions) {
        if (option.shortName != 0 && option.shortName == name) return &option;
    }
    return nullptr;
}

std::string_view CommandName(Command command) {
    switch (command) {
        case Command::kResolve:
            return "resolve";
        case Command::kDownload:
            return "download";
        case Command::kDoctor:
            return "doctor";
        case Command::kServe:
            break;
    }
    // serve breaks out to this return, which also covers any value outside the four enumerators,
    // so every path yields a name.
    return "serve";
}

// Always the long form, even when the short letter was typed, so that a reason such as "--output
// needs a value" names the option one way.
std::string Spelling(const Option& option) {
    return "--" + std::string(option.name);
}

// Cuts a word the user typed to a length that fits a one-line reason.
std::string Shown(std::string_view word) {
    // For example, a 50-byte word is shown as its first 40 bytes followed by "...", 43 bytes in
    // all.
    constexpr size_t kLongest = 40;
    std::string shown;
    for (char c : word.substr(0, kLongest)) {
        const auto u = static_cast<unsigned char>(c);
        // Control bytes and DEL become '?', so a newline or escape byte in the word cannot break
        // the one-line reason; bytes from 0x80 up pass unchanged.
        shown.push_back(u < 0x20 || u == 0x7F ? '?' : c);
    }
    if (word.size() > kLongest) shown += "...";
    return shown;
}

// Reads a positive decimal number of seconds as milliseconds. Only digits and dots are allowed, so
// a sign, a blank, an exponent or "inf" is refused before strtod sees it.
std::optional<std::chrono::milliseconds> Seconds(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // strtod must use every character. That refuses "1.2.3", where it stops at the second dot, and
    // ".", where it reads nothing; zero and anything above 24 hours are refused too.
    if (*end != '\0' || !(seconds > 0) || seconds > kLongestSeconds) return std::nullopt;
    // Rounding up keeps a tiny positive value from becoming zero: "2.5" gives 2500 ms, and
    // "0.0001" gives 0.1 and then 1 ms.
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
}

// `text` as a whole number from `lowest` to `highest`, as strtol reads it (blanks and a sign
// before it allowed); none for anything else.
std::optional<int> NumberIn(const std::string& text, int lowest, int highest) {
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    // The empty test is needed because strtol on "" returns 0 with end already at the terminator,
    // which would pass as 0 where 0 is allowed, as for --rate-limit. "5 " fails because end stops
    // at the blank. A number too large for long saturates in strtol and then fails the range
    // check.
    if (text.empty() || *end != '\0' || n < lowest || n > highest) return std::nullopt;
    return static_cast<int>(n);
}

// Stores the value of one option; a usage error's reason when it is not valid.
std::optional<std::string> Apply(const Option& option, const std::string& value, Arguments& args) {
    const std::string spelled = Spelling(option);
    // The keys of this switch are settled here, each with its own reason, and return before the
    // empty-value test below; so an empty --jobs is reported as not being a number.
    switch (option.key) {
        case Key::kJobs: {
            const std::optional<int> n = NumberIn(value, 1, kMostJobs);
            if (!n) return "--jobs needs a number from 1 to " + std::to_string(kMostJobs);
            args.jobs = *n;
            return std::nullopt;
        }
        case Key::kRateLimit: {
            const std::optional<int> n = NumberIn(value, 0, kMostRateLimit);
            if (!n) {
                return "--rate-limit needs a number from 0 to " + std::to_string(kMostRateLimit);
            }
            args.rateLimit = *n;
            return std::nullopt;
        }
        case Key::kConnectTimeout:
        case Key::kMaxTime:
        case Key::kLinkTimeout: {
            const auto duration = Seconds(value);
            // Each of the three options assigns its own optional duration, so the last of a
            // repeated option wins.
            if (!duration) return spelled + " needs a number of seconds above 0, such as 2.5";
            (option.key == Key::kMaxTime       ? args.maxTime
             : option.key == Key::kLinkTimeout ? args.linkTimeout
                                               : args.connectTimeout) = duration;
            return std::nullopt;
        }
        case Key::kPrintCommand:
            // The program name must match exactly, in lower case: "Curl" is refused.
            if (value == "curl") {
                args.printCommand = Downloader::kCurl;
            } else if (value == "wget") {
                args.printCommand = Downloader::kWget;
            } else if (value == "aria2c") {
                args.printCommand = Downloader::kAria2c;
            } else {
                return spelled + " needs curl, wget or aria2c";
            }
            return std::nullopt;
        default:
            break;
    }
    // Every remaining key takes free text, for which only empty is refused: "--host=", or an empty
    // word after --host, gives "--host needs a value".
    if (value.empty()) return spelled + " needs a value";
    switch (option.key) {
        case Key::kBatchFile:
            // Lists accumulate in reading order, config lines first and then the command line; the
            // single-valued members below keep the last value given.
            args.batchFiles.push_back(value);
            break;
        case Key::kPrint:
            args.prints.push_back(value);
            break;
        case Key::kPaths:
            args.paths = value;
            break;
        case Key::kDownloadArchive:
            args.downloadArchive = value;
            break;
        case Key::kConfig:
            // Only recorded: nothing here reads a file, and the ConfigLine values ParseArguments
            // parses are those passed to it.
            args.configFiles.push_back(value);
            break;
        case Key::kOutput:
            args.output = value;
            break;
        case Key::kHost:
            args.host = value;
            break;
        case Key::kApiHost:
            args.apiHost = value;
            break;
        case Key::kProxy:
            args.proxy = value;
            break;
        case Key::kCaFile:
            args.caFile = value;
            break;
        case Key::kListen:
            args.listen = value;
            break;
        case Key::kToken:
            args.token = value;
            break;
        case Key::kCors:
            args.cors = value;
            break;
        // Flags never arrive here, since ParseWords sends options without a value to ApplyFlag.
        default:
            break;
    }
    return std::nullopt;
}

// Sets the member of one flag. No flag is ever cleared, so a flag set in a config file stays set.
// -q and -v write the same member, so the later one wins: "-q -v" is verbose.
void ApplyFlag(Key key, Arguments& args) {
    switch (key) {
        case Key::kJson:
            args.json = true;
            break;
        case Key::kSimulate:
            args.simulate = true;
            break;
        case Key::kNewline:
            args.newline = true;
            break;
        case Key::kRestrictFilenames:
            args.restrictFilenames = true;
            break;
        case Key::kIgnoreConfig:
            args.ignoreConfig = true;
            break;
        case Key::kNoClobber:
            args.noClobber = true;
            break;
        case Key::kInsecure:
            args.insecure = true;
            break;
        case Key::kQuiet:
            args.verbosity = Verbosity::kQuiet;
            break;
        case Key::kVerbose:
            args.verbosity = Verbosity::kVerbose;
            break;
        default:
            break;
    }
}

// Reads the options and inputs of `words` from `start` into `args`: of the command line,
// or of one config line (`line`). What ends the reading: help, version, a usage error.
std::optional<ParsedArguments> ParseWords(const std::vector<std::string>& words, size_t start,
                                          const ConfigLine* line, Arguments& args) {
    // A reason from a config line gets the place it came from as a prefix, as "FILE:3: unknown
    // option ...", with the file name passed through Shown.
    const auto error = [line](std::string reason) -> ParsedArguments {
        if (line == nullptr) return UsageError{std::move(reason)};
        return UsageError{Shown(line->file) + ":" + std::to_string(line->number) + ": " + reason};
    };
    bool optionsEnded = false;
    for (size_t i = start; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A config line holds options only: an input, "-" or "--" there is refused before the
        // input branch below could take it.
        if (line != nullptr && (word == "-" || !word.starts_with("-") || word == "--")) {
            return error("a config file holds options only, not \"" + Shown(word) + "\"");
        }
        // After "--", and for "-" or any word not starting with '-', the word is an input, kept in
        // order; "--" itself is never kept.
        if (optionsEnded || word == "-" || !word.starts_with("-")) {
            args.inputs.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        const Option* option = nullptr;
        std::optional<std::string> attached;  // "--name=value" or "-ovalue"
        std::string spelled;
        // "--host=a=b" splits at the first '=': the option is "--host" and the value "a=b".
        // `spelled` keeps the dashes for messages.
        if (word.starts_with("--")) {
            const size_t equals = word.find('=');
            spelled = word.substr(0, equals);
            option = FindLong(std::string_view(spelled).substr(2));
            if (equals != std::string::npos) attached = word.substr(equals + 1);
        } else {
            // A short option is always one letter: "-ofile" is -o with the value "file", and "-kq"
            // is -k with the attached value "q", refused below, since letters are not bundled.
            spelled = word.substr(0, 2);
            option = FindShort(word[1]);
            if (word.size() > 2) attached = word.substr(2);
        }
        if (option == nullptr) return error("unknown option \"" + Shown(spelled) + "\"");
        // Help, version and the choice of config files count only on the command line; in a config
        // line they are an error, not an end of the parse.
        if (line != nullptr && (option->key == Key::kHelp || option->key == Key::kVersion ||
                                option->key == Key::kConfig || option->key == Key::kIgnoreConfig)) {
            return error(Shown(spelled) + " belongs on the command line");
        }
        // Help and version end the parse at once. Later words, even invalid ones, are not checked,
        // while an error in earlier words has already returned.
        if (option->key == Key::kHelp) return ShowHelp{};
        if (option->key == Key::kVersion) return ShowVersion{};
        if (option->only && *option->only != args.command) {
            // A config file serves both commands: the other command's options wait for it.
            if (line != nullptr) {
                // Skipping an option that takes the next word as its value skips that word too, so
                // it is not refused as a stray input of the config line.
                if (option->takesValue && !attached) ++i;
                continue;
            }
            // On the command line the same option is an error, for example "--listen belongs to
            // serve" under resolve.
            return error(Shown(spelled) + " belongs to " + std::string(CommandName(*option->only)));
        }
        if (!option->takesValue) {
            if (attached) return error(Shown(spelled) + " takes no value");
            ApplyFlag(option->key, args);
            continue;
        }
        std::string value;
        if (attached) {
            value = *attached;
        } else if (i + 1 < words.size()) {
            // The next word is the value whatever it looks like, so "--host -x" sets the host to
            // "-x"; only an option that is the last word lacks a value.
            value = words[++i];
        } else {
            return error(Spelling(*option) + " needs a value");
        }
        // Apply's reasons also pass through `error`, so a bad value in a config line is reported
        // with its file and line.
        if (auto reason = Apply(*option, value, args)) return error(*reason);
    }
    // nullopt: every word was read and `args` holds what they set; the checks of what each command
    // accepts are not made here.
    return std::nullopt;
}

}  // namespace

std::string_view HelpText() {
    return kHelpText;
}

ParsedArguments ParseArguments(const std::vector<std::string>& words,
                               const std::vector<ConfigLine>& config, InputCheck inputs) {
    // The command must be the first word; only "help", "-h", "--help" or "--version" may stand in
    // its place. Later on, "help" is just an input.
    if (words.empty()) return UsageError{"no command given"};
    const std::string& first = words[0];
    if (first == "--help" || first == "-h" || first == "help") return ShowHelp{};
    if (first == "--version") return ShowVersion{};
    Arguments args;
    if (first == "resolve") {
        args.command = Command::kResolve;
    } else if (first == "download") {
        args.command = Command::kDownload;
    } else if (first == "doctor") {
        args.command = Command::kDoctor;
    } else if (first == "serve") {
        args.command = Command::kServe;
    } else if (first.starts_with("-")) {
        return UsageError{
            "the command (resolve, download, doctor or serve) comes first, before \"" +
            Shown(first) + "\""};
    } else {
        return UsageError{"unknown command \"" + Shown(first) + "\""};
    }
    // Config lines come first, so a value on the command line overwrites one from a file. The
    // first bad config line stops everything; help and version cannot end it here, because
    // ParseWords refuses them in a config line.
    for (const ConfigLine& line : config) {
        if (auto ended = ParseWords(line.words, 0, &line, args)) return *ended;
    }
    if (auto ended = ParseWords(words, 1, nullptr, args)) return *ended;
    // kLater returns before any check of inputs or of what the command accepts.
    if (inputs == InputCheck::kLater) return args;
    if (args.command == Command::kServe) {
        // The options of resolve that shape what is printed have no meaning for a server.
        if (!args.inputs.empty() || !args.batchFiles.empty() || args.json || args.simulate ||
            !args.prints.empty() || args.printCommand) {
            return UsageError{"serve takes no input, and the network options of resolve"};
        }
        return args;
    }
    // "-" counts as an input here, and batch files alone are enough.
    if (args.inputs.empty() && args.batchFiles.empty()) return UsageError{"no input given"};
    // doctor needs exactly one link given as a word, not "-" and not from a batch file, and none
    // of the options that change what is printed.
    if (args.command == Command::kDoctor &&
        (args.inputs.size() != 1 || args.inputs[0] == "-" || !args.batchFiles.empty() ||
         args.json || args.simulate || !args.prints.empty() || args.printCommand)) {
        return UsageError{"doctor takes one LINK, and the options of every command"};
    }
    return args;
}

}  // namespace tarvo::cli
