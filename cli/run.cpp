#include "cli/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "cli/batch.h"
#include "cli/format.h"
#include "cli/progress_line.h"
#include "cli/shell_word.h"
#include "cli/stop_signals.h"
#include "platform/file_descriptor.h"
#include "resolve/resolver.h"

namespace tarvo::cli {
namespace {

constexpr auto kResolveMaxTime = std::chrono::seconds(20);
constexpr auto kConnectTimeout = std::chrono::seconds(10);
constexpr auto kDownloadStall = std::chrono::seconds(30);
constexpr auto kLinkTimeout = std::chrono::seconds(45);
constexpr std::string_view kCaFileVariable = "TARVO_CA_FILE";

// One whole line on standard error, in one write so that lines of several threads never
// mix.
void ErrorLine(const std::string& text) {
    platform::WriteAll(STDERR_FILENO, "tarvo-cli: " + text + "\n");
}

// Writes `text` to standard output at once; false, with the message given, when it could
// not be written (a full disk, a closed pipe).
bool Print(std::string_view text) {
    const std::lock_guard lock(OutputLock());
    const bool written =
        std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
    if (!written) {
        ErrorLine(std::string("cannot write standard output: ") + std::strerror(errno));
    }
    return written;
}

int PrintHelpOrVersion(std::string_view text) {
    return Print(text) ? kExitOk : kExitFailed;
}

// The sentence for an input that gave nothing, and who it is about.
struct Failure {
    std::string subject{};
    std::string why{};
};

Failure Describe(const std::string& input, const resolve::Resolution& resolution) {
    Failure failure{.subject = ShortForMessage(resolution.link.empty() ? input : resolution.link)};
    switch (resolution.failure) {
        case resolve::Failure::kNoLink:
            failure.why = "no link in the input";
            break;
        case resolve::Failure::kForeignLink:
            failure.why = "not a link of the service 皮皮虾, so it was not asked";
            break;
        case resolve::Failure::kNotAWorkLink:
            failure.why =
                "a link of the service 皮皮虾 that is not a share link, so it was not asked";
            break;
        case resolve::Failure::kUnreachable:
            failure.why = "the service could not be reached: " + resolution.netError.text;
            break;
        case resolve::Failure::kNothingFound:
        case resolve::Failure::kNone:
            failure.why = "the service answered, but with no video or images for this link";
            break;
    }
    return failure;
}

std::string Seconds(std::chrono::microseconds elapsed) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(elapsed.count()) / 1e6);
    return text;
}

void LogRequest(const net::RequestLog& log) {
    std::string line = (log.label.empty() ? "" : std::string(log.label) + ": ") + log.method + " " +
                       ShortForMessage(log.url, 200) + " -> ";
    if (!log.redirectedTo.empty()) line += ShortForMessage(log.redirectedTo, 200) + " -> ";
    line +=
        log.error ? std::string(net::ErrorKindName(log.error.kind)) : std::to_string(log.status);
    ErrorLine(line + ", " + Seconds(log.elapsed));
}

net::ClientOptions NetOptions(const Arguments& args) {
    net::ClientOptions options{
        .insecure = args.insecure,
        .proxy = args.proxy.value_or(""),
        .connectTimeout = args.connectTimeout.value_or(kConnectTimeout),
        .maxTime = args.maxTime.value_or(kResolveMaxTime),
    };
    if (args.caFile) {
        options.caFile = *args.caFile;
    } else if (const char* file = std::getenv(kCaFileVariable.data()); file && *file) {
        options.caFile = file;
    }
    if (args.verbosity == Verbosity::kVerbose) options.onFinished = LogRequest;
    return options;
}

// A usage error found by looking at the system rather than at the words.
std::optional<std::string> CheckFiles(const Arguments& args, const net::ClientOptions& net) {
    if (!net.caFile.empty() && ::access(net.caFile.c_str(), R_OK) != 0) {
        return "cannot read the certificate file " + ShortForMessage(net.caFile) + ": " +
               std::strerror(errno);
    }
    bool several = args.inputs.size() > 1;
    for (const std::string& input : args.inputs) several = several || input == "-";
    if (args.command == Command::kDownload && several && args.output && *args.output != "-") {
        struct stat status {};
        const bool exists = ::stat(args.output->c_str(), &status) == 0;
        if (!exists || S_ISREG(status.st_mode)) {
            return "-o " + ShortForMessage(*args.output) +
                   " names one file, but several inputs may be downloaded: give a directory";
        }
    }
    return std::nullopt;
}

int RunBatch(const Arguments& args, const net::ClientOptions& net) {
    resolve::ResolverOptions resolverOptions{
        .net = net, .linkTimeout = args.linkTimeout.value_or(kLinkTimeout)};
    if (args.host) resolverOptions.hostOverride = *args.host;
    if (args.apiHost) resolverOptions.apiHost = *args.apiHost;
    const resolve::Resolver resolver(resolverOptions);

    net::ClientOptions downloadNet = net;
    downloadNet.maxTime = args.maxTime.value_or(std::chrono::milliseconds(0));
    downloadNet.stallTime = kDownloadStall;
    const net::HttpClient downloads(downloadNet);
    ProgressLineWatcher progress(
        stderr, args.verbosity != Verbosity::kQuiet && ::isatty(STDERR_FILENO) == 1);
    const save::DownloadSettings settings{.output = args.output,
                                          .noClobber = args.noClobber,
                                          .watcher = &progress,
                                          .showPath = ShellWord};

    const bool download = args.command == Command::kDownload;
    int status = kExitOk;
    const std::function<resolve::Resolution(const std::string&)> work =
        [&resolver](const std::string& input) { return resolver.Resolve(input); };
    const std::function<bool(size_t, const std::string&, resolve::Resolution&&)> deliver =
        [&](size_t index, const std::string& input, resolve::Resolution&& resolution) {
            Record record{.work = std::move(resolution.work)};
            if (!resolution.link.empty()) record.link = resolution.link;
            std::optional<Failure> failure;
            if (!record.work) {
                failure = Describe(input, resolution);
                record.failure = failure->why;
            }
            if (!download) {
                const std::string text = args.json ? JsonRecord(record) + "\n"
                                                   : (index > 0 ? "\n" : "") + TextRecord(record);
                if (!Print(text)) {
                    status = kExitFailed;
                    return false;
                }
            }
            if (failure) {
                ErrorLine(failure->subject + ": " + failure->why);
                status = kExitFailed;
                return true;
            }
            if (!download) return true;
            save::DownloadSettings these = settings;
            these.refresh = [&](std::string_view why) -> std::optional<resolve::Work> {
                if (args.verbosity == Verbosity::kVerbose) {
                    ErrorLine(ShortForMessage(*record.link) + ": " + std::string(why) +
                              "; asking the service again");
                }
                return resolver.Resolve(*record.link).work;
            };
            const save::DownloadOutcome outcome =
                save::DownloadWork(downloads, *record.work, these);
            for (const std::string& name : outcome.saved) {
                if (!Print(ShellWord(name) + "\n")) {
                    status = kExitFailed;
                    return false;
                }
            }
            if (outcome.Ok()) return true;
            status = kExitFailed;
            ErrorLine(outcome.local ? outcome.failure
                                    : ShortForMessage(*record.link) + ": " + outcome.failure);
            return !outcome.local;
        };
    // A download fetches its addresses soon after they are found, as they expire.
    const BatchOptions options{.jobs = args.jobs,
                               .ahead = download ? static_cast<size_t>(args.jobs) : 64};
    cli::RunBatch<resolve::Resolution>(InputsOf(args.inputs), options, work, deliver);
    return status;
}

}  // namespace

int Run(const ParsedArguments& parsed) {
    if (std::holds_alternative<ShowHelp>(parsed)) return PrintHelpOrVersion(HelpText());
    if (std::holds_alternative<ShowVersion>(parsed)) {
        return PrintHelpOrVersion("tarvo-cli " TARVO_VERSION "\n");
    }
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        ErrorLine(error->reason + "\ntry 'tarvo-cli --help'");
        return kExitUsage;
    }
    const Arguments& args = std::get<Arguments>(parsed);
    const net::ClientOptions net = NetOptions(args);
    if (const std::optional<std::string> reason = CheckFiles(args, net)) {
        ErrorLine(*reason + "\ntry 'tarvo-cli --help'");
        return kExitUsage;
    }
    return RunBatch(args, net);
}

}  // namespace tarvo::cli
