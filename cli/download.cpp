/*
 * Saves a resolved work to disk or standard output: a video from the first of its distinct
 * addresses that yields a whole body, or each picture into its own numbered target. Save opens one
 * output target and tries addresses in order through Fetch, rewinding the file between tries, and
 * commits only after a success. Fetch streams into a sink that checks the first chunk's status and
 * type before anything is written. Failures come back as sentences, flagged local when the file
 * rather than the transfer failed; a local failure stops further tries and further pictures.
 */
#include "cli/download.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <variant>

#include "cli/output_target.h"
#include "cli/progress_line.h"
#include "platform/ascii.h"
#include "save/file_name.h"

namespace tarvo::cli {
namespace {

constexpr std::string_view kVideoExtension = ".mp4";
constexpr std::string_view kImageExtension = ".jpeg";

using platform::StartsWithIgnoringAsciiCase;

// An answer that is a page or a message rather than a video or picture: told by its type,
// or by a first byte that no video or picture format starts with.
bool IsNotMedia(std::string_view contentType, std::string_view firstChunk) {
    // Type prefixes are compared ignoring ASCII case, so a type such as "Text/HTML; charset=…" is
    // caught.
    for (std::string_view type : {"text/", "application/json", "application/xml",
                                  "application/xhtml", "application/javascript"}) {
        if (StartsWithIgnoringAsciiCase(contentType, type)) return true;
    }
    // When the type claims media, a first non-blank byte of '<' or '{' still marks markup or JSON.
    // An empty or all-blank chunk is not judged.
    const size_t start = firstChunk.find_first_not_of(" \t\r\n");
    return start != std::string_view::npos &&
           (firstChunk[start] == '<' || firstChunk[start] == '{');
}

// One address into one file. The failure, when there is one, is a sentence; `local` says
// whether the file, not the transfer, failed.
struct Attempt {
    bool ok = false;
    bool local = false;
    std::string failure{};
};

Attempt Fetch(const net::HttpClient& client, const std::string& url, OutputFile& file,
              bool showProgress) {
    const net::RequestLabel label("download");
    // The line lives for this one address; its destructor ends a line that a failed transfer left
    // standing.
    ProgressLine line(stderr, showProgress);
    std::string refused;  // why the answer was turned down
    bool localFailure = false;
    bool first = true;
    std::uint64_t received = 0;
    std::uint64_t total = 0;
    const net::Result result = client.Stream(
        url,
        {.followRedirects = true,
         .sink =
             [&](const net::StreamHead& head, std::string_view chunk) {
                 // The status and type checks run only on the first chunk; on a refusal the sink
                 // returns false and keeps the reason in refused.
                 if (first) {
                     first = false;
                     if (head.status < 200 || head.status >= 300) {
                         refused = "HTTP status " + std::to_string(head.status);
                         return false;
                     }
                     if (IsNotMedia(head.contentType, chunk)) {
                         refused = "the answer is a web page or message, not the media (" +
                                   (head.contentType.empty() ? std::string("no type")
                                                             : head.contentType) +
                                   ")";
                         return false;
                     }
                     // total stays 0 without a Content-Length, which the progress line shows as an
                     // unknown size.
                     total = head.contentLength.value_or(0);
                 }
                 // A write failure is marked local so that Save stops; another address would meet
                 // the same file.
                 if (!file.Write(chunk)) {
                     localFailure = true;
                     return false;
                 }
                 received += chunk.size();
                 return true;
             },
         .progress = [&](std::uint64_t now, std::uint64_t whole) { line.Update(now, whole); }});
    // The checks go in this order so that a file failure or a refusal is reported ahead of
    // whatever the transfer itself reports.
    if (localFailure) return {.local = true, .failure = file.Failure().Message()};
    if (!refused.empty()) return {.failure = "the download failed: " + refused};
    if (result.error) {
        return {.failure =
                    (result.error.kind == net::ErrorKind::kTimedOut ? "the download timed out: "
                                                                    : "the download failed: ") +
                    result.error.text};
    }
    // The sink never runs when no chunk arrives, so the final status is checked here as well.
    if (result.response.status < 200 || result.response.status >= 300) {
        return {.failure =
                    "the download failed: HTTP status " + std::to_string(result.response.status)};
    }
    // A 2xx answer with no bytes still counts as a failure.
    if (received == 0) return {.failure = "the download failed: the answer was empty"};
    // total is raised to received, so an unknown size (0) or a short Content-Length still draws
    // 100%: with total 0 and 500000 bytes received, this calls Finish(500000, 500000).
    line.Finish(received, std::max(total, received), true);
    return {.ok = true};
}

// Saves the bytes of the first address that gives them whole into one target.
DownloadOutcome Save(const net::HttpClient& client, const std::vector<std::string>& urls,
                     const OutputRequest& request, bool showProgress) {
    std::variant<OutputFile, LocalFailure> opened = OutputFile::Open(request);
    if (auto* failure = std::get_if<LocalFailure>(&opened)) {
        // A failure that OfTheName reports is returned as not local; any other failure to open is
        // local.
        return {.failure = failure->Message(), .local = !failure->OfTheName()};
    }
    OutputFile& file = std::get<OutputFile>(opened);
    // The attempt starts as a failure, so an empty address list returns this sentence.
    Attempt attempt{.failure = "the service gave no address to download"};
    for (const std::string& url : urls) {
        attempt = Fetch(client, url, file, showProgress);
        // Tries stop on a success, on a local failure, or when the file cannot be rewound for
        // another try.
        if (attempt.ok || attempt.local || !file.Rewind()) break;
    }
    if (!attempt.ok) return {.failure = attempt.failure, .local = attempt.local};
    // A failed commit is judged the same way as a failed open.
    if (!file.Commit()) {
        return {.failure = file.Failure().Message(), .local = !file.Failure().OfTheName()};
    }
    // Standard output has no file name to report.
    if (file.IsStandardOutput()) return {};
    return {.saved = {file.Name()}};
}

}  // namespace

DownloadOutcome DownloadWork(const net::HttpClient& client, const resolve::Work& work,
                             const DownloadSettings& settings) {
    OutputRequest request{.path = settings.output, .noClobber = settings.noClobber};
    if (work.type == resolve::WorkType::kVideo) {
        std::vector<std::string> urls;
        // Repeated addresses are dropped and the order is kept, so each address is tried only
        // once.
        for (const resolve::VideoAddress& video : work.videos) {
            if (std::find(urls.begin(), urls.end(), video.url) == urls.end()) {
                urls.push_back(video.url);
            }
        }
        request.defaultName = save::DefaultFileName(work, kVideoExtension);
        return Save(client, urls, request, settings.showProgress);
    }
    request.defaultName = save::DefaultFileName(work, kImageExtension);
    // Pictures share one default name and take the numbers 1, 2, … Saved names accumulate; each
    // failure overwrites the message before it, and only a local failure stops the loop.
    DownloadOutcome outcome;
    for (size_t i = 0; i < work.images.size(); ++i) {
        request.number = static_cast<int>(i) + 1;
        DownloadOutcome one = Save(client, {work.images[i]}, request, settings.showProgress);
        outcome.saved.insert(outcome.saved.end(), one.saved.begin(), one.saved.end());
        if (!one.Ok()) {
            outcome.failure = "picture " + std::to_string(i + 1) + " of " +
                              std::to_string(work.images.size()) + ": " + one.failure;
            outcome.local = one.local;
            if (one.local) break;
        }
    }
    // A work with no pictures still reports a failure.
    if (work.images.empty()) outcome.failure = "the service gave no address to download";
    return outcome;
}

}  // namespace tarvo::cli
