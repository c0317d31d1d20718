/*
 * Turns parsed arguments into a run: prints help or the version, reports usage errors, builds the
 * network options, checks the files they name, and dispatches to serve, doctor or batch. RunBatch
 * resolves the inputs through resolve::RunBatch and hands each result, in input order, to one
 * deliver callback. That callback either prints (a text record, JSON, --print lines or download
 * commands) or downloads, with template naming, a download archive and re-resolving of expired
 * addresses. RunServe starts the server and waits for a stop signal before giving it a grace
 * period. The result is kExitOk, kExitFailed or kExitUsage.
 */
#include "cli/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "base/file_descriptor.h"
#include "cli/batch.h"
#include "cli/doctor.h"
#include "cli/format.h"
#include "cli/progress_line.h"
#include "cli/shell_word.h"
#include "cli/stop_signals.h"
#include "resolve/resolver.h"
#include "save/download.h"
#include "save/download_archive.h"
#include "save/file_name.h"
#include "save/name_template.h"
#include "save/output_target.h"
#include "serve/banner.h"
#include "serve/random_text.h"
#include "serve/server.h"

namespace tarvo::cli {
namespace {

// These defaults apply when the arguments give none: 20 s for a whole resolving request, 10 s to
// connect, 30 s for a stalled download, and 45 s per link.
constexpr auto kResolveMaxTime = std::chrono::seconds(20);
constexpr auto kConnectTimeout = std::chrono::seconds(10);
constexpr auto kDownloadStall = std::chrono::seconds(30);
constexpr auto kLinkTimeout = std::chrono::seconds(45);
constexpr std::string_view kDefaultListen = "127.0.0.1:8686";
// How long a stopping server lets the requests in flight finish.
constexpr auto kServeGrace = std::chrono::seconds(10);
// Read only when the arguments name no certificate file; an empty value is ignored.
constexpr std::string_view kCaFileVariable = "TARVO_CA_FILE";
// Used by Namer when -o is absent but -P or --restrict-filenames makes naming active.
constexpr std::string_view kDefaultTemplate = "%(title)s [%(id)s].%(ext)s";
constexpr std::string_view kVideoExt = "mp4";
constexpr std::string_view kImageExt = "jpeg";

// One whole line on standard error, in one write so that lines of several threads never
// mix.
void ErrorLine(const std::string& text) {
    base::WriteAll(STDERR_FILENO, "tarvo-cli: " + text + "\n");
}

// Writes `text` to standard output at once; false, with the message given, when it could
// not be written (a full disk, a closed pipe).
bool Print(std::string_view text) {
    // written is true only when every byte went out and the flush succeeded; the write happens
    // under OutputLock.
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
    // The subject is the link found in the input when there is one, otherwise the raw input.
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
        // kNone falls through to the same sentence as nothing found.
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
    // For example "label: GET url -> redirected-url -> 200, 0.12 s". The label and the redirect
    // part appear only when present, and a failed request shows its error kind instead of a
    // status.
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
    // The argument wins over the environment variable.
    if (args.caFile) {
        options.caFile = *args.caFile;
    } else if (const char* file = std::getenv(kCaFileVariable.data()); file && *file) {
        options.caFile = file;
    }
    // Only a verbose run logs each finished request.
    if (args.verbosity == Verbosity::kVerbose) options.onFinished = LogRequest;
    return options;
}

// The resolver's settings from the command line, its requests made with `net`.
resolve::ResolverOptions ResolverOptionsOf(const Arguments& args, const net::ClientOptions& net) {
    resolve::ResolverOptions options{.net = net,
                                     .linkTimeout = args.linkTimeout.value_or(kLinkTimeout)};
    if (args.host) options.hostOverride = *args.host;
    if (args.apiHost) options.apiHost = *args.apiHost;
    return options;
}

// A usage error found by looking at the system rather than at the words.
std::optional<std::string> CheckFiles(const Arguments& args, const net::ClientOptions& net) {
    // Checked before any request, so a bad path becomes a usage error; errno is read right after
    // access.
    if (!net.caFile.empty() && ::access(net.caFile.c_str(), R_OK) != 0) {
        return "cannot read the certificate file " + ShortForMessage(net.caFile) + ": " +
               std::strerror(errno);
    }
    for (const std::string& file : args.batchFiles) {
        // "-" stands for standard input and is not checked.
        if (file != "-" && ::access(file.c_str(), R_OK) != 0) {
            return "cannot read the batch file " + ShortForMessage(file) + ": " +
                   std::strerror(errno);
        }
    }
    if (args.output && save::IsTemplate(*args.output)) {
        if (auto error = save::TemplateError(*args.output, save::TemplateUse::kFileName)) {
            return "-o " + ShortForMessage(*args.output) + ": " + *error;
        }
    }
    for (const std::string& line : args.prints) {
        if (auto error = save::TemplateError(line, save::TemplateUse::kPrint)) {
            return "--print " + ShortForMessage(line) + ": " + *error;
        }
    }
    // Counted as several when there is more than one input, any batch file, or an input "-", which
    // may hold many lines.
    bool several = args.inputs.size() > 1 || !args.batchFiles.empty();
    for (const std::string& input : args.inputs) several = several || input == "-";
    // A plain -o naming an existing regular file, or nothing yet, is refused for a download of
    // several inputs; an existing directory or a template passes. For example, "-o out.mp4" with
    // two inputs is refused.
    if (args.command == Command::kDownload && several && args.output && *args.output != "-" &&
        !save::IsTemplate(*args.output)) {
        struct stat status {};
        const bool exists = ::stat(args.output->c_str(), &status) == 0;
        if (!exists || S_ISREG(status.st_mode)) {
            return "-o " + ShortForMessage(*args.output) +
                   " names one file, but several inputs may be downloaded: give a directory";
        }
    }
    return std::nullopt;
}

std::string_view ExtensionOf(const resolve::Work& work) {
    return work.type == resolve::WorkType::kImages ? kImageExt : kVideoExt;
}

std::string Joined(const std::string& folder, const std::string& name) {
    // An absolute name ignores the folder.
    if (name.starts_with('/')) return name;
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// Makes every folder above the file `path`, as mkdir -p does; one that cannot be made
// shows when the file is opened there.
void MakeFolders(const std::string& path) {
    // Starting at index 1 skips a leading "/". For "a/b/c.mp4" this calls mkdir on "a" and then
    // "a/b"; errors are ignored, so folders that already exist do no harm.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0777);
    }
}

// The names that -o's template, -P and --restrict-filenames give the files of each work;
// inactive when they leave names to the download's own rules (a plain -o, or none). A
// name given before in this run gets "-2", "-3", ... so that two works never share a file.
// Used by the delivering thread alone.
class Namer {
  public:
    // Naming is active when -o is a template, or, without -o, when -P or --restrict-filenames is
    // given.
    explicit Namer(const Arguments& args)
        : active_(args.output ? save::IsTemplate(*args.output)
                              : args.paths || args.restrictFilenames),
          template_(args.output.value_or(std::string(kDefaultTemplate))),
          folder_(args.paths),
          characters_(args.restrictFilenames ? save::NameCharacters::kAscii
                                             : save::NameCharacters::kSafe) {}

    [[nodiscard]] bool Active() const { return active_; }
    // True when the template uses the field "n", so each picture gets its own expanded name.
    [[nodiscard]] bool NamesPictures() const { return save::UsesField(template_, "n"); }

    // The name of picture `n` of `work` (0: the video, or every picture alike), its folders
    // made when it is to be saved here.
    std::string Name(const resolve::Work& work, int n, int autonumber, bool makeFolders) {
        const save::NameFields fields{
            .work = work, .ext = ExtensionOf(work), .n = n, .autonumber = autonumber};
        std::string name = save::ExpandFileName(template_, fields, characters_);
        if (folder_) name = Joined(*folder_, name);
        const std::string first = name;
        // The first expansion is the base for every numbered try, starting at 2, until a name not
        // given before is found.
        for (int k = 2; given_.count(name) != 0; ++k) name = save::NumberedName(first, k);
        // Names are recorded even when no folders are made, so printed commands also get distinct
        // names.
        given_.insert(name);
        if (makeFolders) MakeFolders(name);
        return name;
    }

  private:
    bool active_;
    std::string template_;
    std::optional<std::string> folder_;
    save::NameCharacters characters_;
    std::set<std::string> given_;
};

// An address as a command line takes it: every byte that is a control character, a blank
// or not ASCII percent-encoded, as the URL's own form has them, so that the line shows
// nothing raw on a terminal and means the same to every shell.
std::string CommandUrl(std::string_view url) {
    std::string out;
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        // This covers blanks and controls up to space, DEL, and every non-ASCII byte: a space
        // becomes "%20" and the byte 0xC3 becomes "%C3".
        if (byte <= 0x20 || byte >= 0x7F) {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned>(byte));
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

// One command of `program` that saves `url` as `name` with the headers of net's downloads
// (a browser's User-Agent, no Referer) and the certificate settings of this run.
std::string DownloadCommand(Downloader program, const std::string& url, const std::string& name,
                            const net::ClientOptions& net) {
    const std::string agent = PosixShellWord(net::kBrowserUserAgent);
    // A name of the user's own that starts with "-" is no option of the program.
    const std::string file =
        PosixShellWord(name.starts_with('-') && name != "-" ? "./" + name : name);
    const std::string address = PosixShellWord(CommandUrl(url));
    // Where the last slash falls decides how each program gets its folder.
    const size_t slash = name.rfind('/');
    std::string line;
    switch (program) {
        case Downloader::kCurl:
            // -f fails on HTTP errors, -L follows redirects, and --proto-redir allows only https
            // redirects. Insecure mode takes precedence over a certificate file here and in the
            // other branches.
            line = "curl -fL --proto-redir =https -A " + agent;
            if (net.insecure) line += " -k";
            if (!net.insecure && !net.caFile.empty())
                line += " --cacert " + PosixShellWord(net.caFile);
            if (slash != std::string::npos) line += " --create-dirs";
            return line + " -o " + file + " " + address;
        case Downloader::kWget:
            // A name whose only slash is the leading one needs no mkdir.
            if (slash != std::string::npos && slash > 0) {
                line = "mkdir -p -- " + PosixShellWord(name.substr(0, slash)) + " && ";
            }
            line += "wget -q -U " + agent;
            if (net.insecure) line += " --no-check-certificate";
            if (!net.insecure && !net.caFile.empty()) {
                line += " --ca-certificate=" + PosixShellWord(net.caFile);
            }
            return line + " -O " + file + " " + address;
        case Downloader::kAria2c:
            line = "aria2c --allow-overwrite=true --auto-file-renaming=false -U " + agent;
            if (net.insecure) line += " --check-certificate=false";
            if (!net.insecure && !net.caFile.empty()) {
                line += " --ca-certificate=" + PosixShellWord(net.caFile);
            }
            // aria2c takes the folder and the file apart: no slash gives ".", a leading slash
            // alone gives "/". When there is no slash, slash + 1 wraps to 0, so the whole name is
            // kept.
            line += " -d " + PosixShellWord(slash == std::string::npos ? "."
                                            : slash == 0               ? "/"
                                                                       : name.substr(0, slash));
            return line + " -o " + PosixShellWord(name.substr(slash + 1)) + " " + address;
    }
    return line;
}

// The files download would save `work` as, each with its address: the best video, or
// every picture.
std::vector<std::pair<std::string, std::string>> FilesOf(const resolve::Work& work,
                                                         const Arguments& args, Namer& namer,
                                                         int autonumber) {
    const bool images = work.type == resolve::WorkType::kImages;
    std::string base;
    // Naming gives one base name, unless the work is pictures and the template numbers them
    // itself, in which case each picture is named on its own below.
    if (namer.Active()) {
        if (!images || !namer.NamesPictures()) base = namer.Name(work, 0, autonumber, false);
    } else {
        // Without active naming: the default name, joined under -o when -o is an existing folder,
        // or replaced by -o otherwise.
        base = save::DefaultFileName(work, images ? ".jpeg" : ".mp4");
        if (args.output) {
            struct stat status {};
            const bool folder =
                ::stat(args.output->c_str(), &status) == 0 && S_ISDIR(status.st_mode);
            base = folder ? Joined(*args.output, base) : *args.output;
        }
    }
    std::vector<std::pair<std::string, std::string>> files;
    if (!images) {
        // Only the first video address is listed.
        if (!work.videos.empty()) files.emplace_back(base, work.videos.front().url);
        return files;
    }
    for (size_t i = 0; i < work.images.size(); ++i) {
        const int n = static_cast<int>(i) + 1;
        files.emplace_back(
            base.empty() ? namer.Name(work, n, autonumber, false) : save::NumberedName(base, n),
            work.images[i]);
    }
    return files;
}

int RunBatch(const Arguments& args, const net::ClientOptions& net) {
    const resolve::Resolver resolver(ResolverOptionsOf(args, net));

    // Downloads have no overall time limit unless --max-time is given, and are cut only after a 30
    // s stall.
    net::ClientOptions downloadNet = net;
    downloadNet.maxTime = args.maxTime.value_or(std::chrono::milliseconds(0));
    downloadNet.stallTime = kDownloadStall;
    const net::HttpClient downloads(downloadNet);
    Namer namer(args);
    std::optional<save::DownloadArchive> archive;
    if (args.downloadArchive) archive.emplace(*args.downloadArchive);
    if (args.newline) SetProgressStyle(ProgressStyle::kLines);
    // Progress shows unless the run is quiet, and only with --newline or when standard error is a
    // terminal.
    ProgressLineWatcher progress(stderr, args.verbosity != Verbosity::kQuiet &&
                                             (args.newline || ::isatty(STDERR_FILENO) == 1));
    const save::DownloadSettings settings{.output = args.output,
                                          .namesPictures = namer.Active() && namer.NamesPictures(),
                                          .noClobber = args.noClobber,
                                          .watcher = &progress,
                                          .showPath = ShellWord};

    // Printing anything but the names of saved files replaces saving, as a simulation.
    const bool printing = args.json || !args.prints.empty() || args.printCommand;
    // Only the download command with neither --simulate nor any printing option saves files.
    const bool download = args.command == Command::kDownload && !args.simulate && !printing;
    int status = kExitOk;
    const std::function<resolve::Resolution(const std::string&)> work =
        [&resolver](const std::string& input) { return resolver.Resolve(input); };
    // Returning false tells the batch to stop: output or the archive could not be written, or a
    // download failed locally.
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
                std::string text;
                if (args.json) text += JsonRecord(record) + "\n";
                // Autonumber follows input order, starting at 1.
                const int autonumber = static_cast<int>(index) + 1;
                for (const std::string& line : args.prints) {
                    // A failed input gets no --print lines.
                    if (!record.work) break;
                    const save::NameFields fields{.work = *record.work,
                                                  .ext = ExtensionOf(*record.work),
                                                  .autonumber = autonumber};
                    text += save::ExpandPrint(line, fields, EscapeForTerminal) + "\n";
                }
                if (args.printCommand && record.work) {
                    for (const auto& [name, url] : FilesOf(*record.work, args, namer, autonumber)) {
                        text += DownloadCommand(*args.printCommand, url, name, net) + "\n";
                    }
                }
                // With no printing option, the text is just the text record, preceded by a blank
                // line from the second input on.
                if (!printing) text = (index > 0 ? "\n" : "") + TextRecord(record);
                if (!Print(text)) {
                    status = kExitFailed;
                    return false;
                }
            }
            // The failure line comes after the record is printed, so a failed input still has its
            // record; the batch goes on.
            if (failure) {
                ErrorLine(failure->subject + ": " + failure->why);
                status = kExitFailed;
                return true;
            }
            if (!download) return true;
            // A work already in the archive is skipped before any request is made.
            if (archive && archive->Has(record.work->itemId)) {
                if (args.verbosity == Verbosity::kVerbose) {
                    ErrorLine(ShortForMessage(*record.link) + ": the work " + record.work->itemId +
                              " is in the download archive; skipped");
                }
                return true;
            }
            save::DownloadSettings these = settings;
            if (namer.Active()) {
                const int autonumber = static_cast<int>(index) + 1;
                // The lambda holds record by reference; it is used only inside the DownloadWork
                // call below, while record is alive.
                these.name = [&namer, &record, autonumber](int n) {
                    return namer.Name(*record.work, n, autonumber, true);
                };
            }
            // This lets the download ask for fresh addresses by resolving the same link again.
            these.refresh = [&](std::string_view why) -> std::optional<resolve::Work> {
                if (args.verbosity == Verbosity::kVerbose) {
                    ErrorLine(ShortForMessage(*record.link) + ": " + std::string(why) +
                              "; asking the service again");
                }
                return resolver.Resolve(*record.link).work;
            };
            const save::DownloadOutcome outcome =
                save::DownloadWork(downloads, *record.work, these);
            // Saved names are printed shell-quoted, one per line.
            for (const std::string& name : outcome.saved) {
                if (!Print(ShellWord(name) + "\n")) {
                    status = kExitFailed;
                    return false;
                }
            }
            if (outcome.Ok() && archive) {
                // A nonzero result is an errno value, shown through strerror.
                if (const int error = archive->Add(record.work->itemId); error != 0) {
                    ErrorLine("cannot write the download archive " +
                              ShortForMessage(archive->Path()) + ": " + std::strerror(error));
                    status = kExitFailed;
                    return false;
                }
            }
            if (outcome.Ok()) return true;
            status = kExitFailed;
            // A local failure is printed without the link and ends the batch; a transfer failure
            // names the link and the batch goes on.
            ErrorLine(outcome.local ? outcome.failure
                                    : ShortForMessage(*record.link) + ": " + outcome.failure);
            return !outcome.local;
        };
    // A download fetches its addresses soon after they are found, as they expire.
    const resolve::BatchOptions options{.jobs = args.jobs,
                                        .ahead = download ? static_cast<size_t>(args.jobs) : 64};
    resolve::RunBatch<resolve::Resolution>(InputsOf(args.inputs, args.batchFiles), options, work,
                                           deliver);
    return status;
}

int RunServe(const Arguments& args, net::ClientOptions net) {
    const std::string listenText = args.listen.value_or(std::string(kDefaultListen));
    const std::optional<serve::ListenAddress> listen = serve::ParseListenAddress(listenText);
    if (!listen) {
        ErrorLine(
            "--listen needs a numeric address and port, such as 127.0.0.1:8686 or "
            "[::1]:8686, not \"" +
            ShortForMessage(listenText) + "\"");
        return kExitUsage;
    }
    // "auto" makes a random token, and StartLines is told that it was generated.
    const bool generated = args.token == "auto";
    const std::string token = generated ? serve::RandomHex(16) : args.token.value_or("");
    // A listen address other than loopback requires a token.
    if (!listen->Loopback() && token.empty()) {
        ErrorLine(ShortForMessage(listenText) +
                  " can be reached from other machines: give --token TOKEN, or --token auto");
        return kExitUsage;
    }
    // The resolver's requests watch this flag, which the server also gets; downloads are not tied
    // to it.
    std::atomic<bool> cancel{false};
    net.cancel = &cancel;
    const resolve::Resolver resolver(ResolverOptionsOf(args, net));
    net::ClientOptions download = net;
    download.cancel = nullptr;
    download.maxTime = args.maxTime.value_or(std::chrono::milliseconds(0));
    download.stallTime = kDownloadStall;
    serve::Server server(resolver,
                         {.listen = *listen,
                          .token = token,
                          .corsOrigin = args.cors.value_or(""),
                          .resolvesPerMinute = args.rateLimit.value_or(60),
                          .version = TARVO_VERSION,
                          .accessLog = args.verbosity == Verbosity::kQuiet ? nullptr : stderr,
                          .download = download,
                          .resolverCancel = &cancel});
    std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    // The handler only sets stopping under the mutex and wakes the waiter below. It is installed
    // before Start, so a stop signal during startup is caught too.
    DivertStopSignals([&] {
        const std::lock_guard lock(mutex);
        stopping = true;
        stopped.notify_all();
    });
    std::string why;
    if (!server.Start(why)) {
        ErrorLine(why);
        return kExitUsage;
    }
    if (!Print(serve::StartLines(*listen, server.Port(), token, generated))) return kExitFailed;
    std::unique_lock lock(mutex);
    // The predicate guards against spurious wakeups and against a signal that arrived before the
    // wait began.
    stopped.wait(lock, [&] { return stopping; });
    lock.unlock();
    // The lock is released first; Stop then lets requests in flight finish within kServeGrace.
    server.Stop(kServeGrace);
    return kExitOk;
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
    if (args.command == Command::kServe) return RunServe(args, net);
    // Doctor runs on the first input only, and the run succeeds only when that input resolves to a
    // clean copy or an image post.
    if (args.command == Command::kDoctor) {
        const DoctorReport report =
            Doctor(args.inputs.front(), ResolverOptionsOf(args, net), TARVO_VERSION);
        if (!Print(report.text)) return kExitFailed;
        return report.clean ? kExitOk : kExitFailed;
    }
    return RunBatch(args, net);
}

}  // namespace tarvo::cli
