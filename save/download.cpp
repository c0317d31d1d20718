/*
 * Downloads a resolved work to files or standard output. DownloadWork chooses addresses and names:
 * a video's deduplicated addresses go to one target, and each picture of an image post goes to its
 * own. Save opens the target and tries addresses in order through Fetch, rewinding the file
 * between tries. For a video it asks once for fresh addresses when one answers as stale. Fetch
 * streams one address, rejects answers that are not media and reports progress to the watcher.
 * Failures come back as sentences, with local telling a file problem apart from a transfer
 * problem.
 */
#include "save/download.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <variant>

#include "base/ascii.h"
#include "save/file_name.h"

namespace tarvo::save {
namespace {

constexpr std::string_view kVideoExtension = ".mp4";
constexpr std::string_view kImageExtension = ".jpeg";

using base::StartsWithIgnoringAsciiCase;

// An answer that is a page or a message rather than a video or picture: told by its type,
// or by a first byte that no video or picture format starts with.
bool IsNotMedia(std::string_view contentType, std::string_view firstChunk) {
    // Compared by prefix without regard to case, so "Text/HTML; charset=utf-8" matches "text/".
    for (std::string_view type : {"text/", "application/json", "application/xml",
                                  "application/xhtml", "application/javascript"}) {
        if (StartsWithIgnoringAsciiCase(contentType, type)) return true;
    }
    // Leading whitespace is skipped, so a first chunk of "\n  <html>" or " {" counts as a page. An
    // empty or all-blank chunk is not judged by its bytes.
    const size_t start = firstChunk.find_first_not_of(" \t\r\n");
    return start != std::string_view::npos &&
           (firstChunk[start] == '<' || firstChunk[start] == '{');
}

// One address into one file. The failure, when there is one, is a sentence; `local` says
// whether the file, not the transfer, failed.
struct Attempt {
    bool ok = false;
    bool local = false;
    bool cancelled = false;
    std::string failure{};
    long status = 0;  // the status of an answer that was turned down for it
};

// The answers of an address that has expired, or that the CDN no longer hands out.
bool IsStale(long status) {
    return status == 403 || status == 410;
}

bool HasExpired(const std::vector<resolve::VideoAddress>& videos) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // One expired address is enough to treat the whole list as expired; addresses that give no
    // time never count.
    return std::any_of(videos.begin(), videos.end(), [now](const resolve::VideoAddress& video) {
        return video.expires.has_value() && *video.expires <= now;
    });
}

std::vector<std::string> UniqueUrls(const std::vector<resolve::VideoAddress>& videos) {
    std::vector<std::string> urls;
    for (const resolve::VideoAddress& video : videos) {
        // Keeps the first occurrence of each address in list order, so the work's best-first order
        // survives deduplication.
        if (std::find(urls.begin(), urls.end(), video.url) == urls.end()) urls.push_back(video.url);
    }
    return urls;
}

std::string Shown(const DownloadSettings& settings, const std::string& path) {
    return settings.showPath ? settings.showPath(path) : path;
}

Attempt Fetch(const net::HttpClient& client, const std::string& url, OutputFile& file,
              const DownloadSettings& settings) {
    const net::RequestLabel label("download");
    TransferWatcher quiet;
    // A local watcher stands in when none is set, so the calls below need no null checks.
    TransferWatcher& watcher = settings.watcher != nullptr ? *settings.watcher : quiet;
    watcher.Begin();
    bool cancelled = false;
    std::string refused;  // why the answer was turned down
    long refusedStatus = 0;
    bool localFailure = false;
    bool first = true;
    std::uint64_t received = 0;
    std::uint64_t total = 0;
    const net::Result result = client.Stream(
        url,
        {.followRedirects = true,
         .sink =
             [&](const net::StreamHead& head, std::string_view chunk) {
                 // Returning false from the sink stops the transfer. The flags record why, so the
                 // checks after Stream can tell a cancel, a refusal and a file failure apart.
                 if (settings.cancel != nullptr && settings.cancel->load()) {
                     cancelled = true;
                     return false;
                 }
                 // Only the first chunk decides. A status outside 200..299 or a non-media answer
                 // stops the transfer before any byte is written; e.g. a 403 is kept as
                 // refusedStatus 403 so Save can treat it as stale.
                 if (first) {
                     first = false;
                     if (head.status < 200 || head.status >= 300) {
                         refused = "HTTP status " + std::to_string(head.status);
                         refusedStatus = head.status;
                         return false;
                     }
                     if (IsNotMedia(head.contentType, chunk)) {
                         refused = "the answer is a web page or message, not the media (" +
                                   (head.contentType.empty() ? std::string("no type")
                                                             : head.contentType) +
                                   ")";
                         return false;
                     }
                     // A missing length is kept as a total of 0.
                     total = head.contentLength.value_or(0);
                 }
                 if (!file.Write(chunk)) {
                     localFailure = true;
                     return false;
                 }
                 received += chunk.size();
                 return true;
             },
         .progress = [&](std::uint64_t now, std::uint64_t whole) { watcher.Update(now, whole); }});
    const auto failed = [&](Attempt attempt) {
        watcher.End(received, total, false);
        return attempt;
    };
    // The client may share the flag and end a waiting transfer at once.
    cancelled = cancelled || (settings.cancel != nullptr && settings.cancel->load());
    // The checks run in this order so that a cancel wins over any error it caused, and a file
    // failure wins over a transfer error.
    if (cancelled) return failed({.cancelled = true, .failure = "the download was cancelled"});
    if (localFailure) {
        return failed({.local = true,
                       .failure = file.Failure().Message(Shown(settings, file.Failure().path))});
    }
    if (!refused.empty())
        return failed({.failure = "the download failed: " + refused, .status = refusedStatus});
    if (result.error) {
        return failed(
            {.failure = (result.error.kind == net::ErrorKind::kTimedOut ? "the download timed out: "
                                                                        : "the download failed: ") +
                        result.error.text});
    }
    // The status is checked again here because a sink that never ran, as for an answer with no
    // body, never saw it.
    if (result.response.status < 200 || result.response.status >= 300) {
        return failed({.failure = "the download failed: HTTP status " +
                                  std::to_string(result.response.status),
                       .status = result.response.status});
    }
    if (received == 0) return failed({.failure = "the download failed: the answer was empty"});
    // With an unknown length total is 0, so the watcher is told the received count as the whole.
    watcher.End(received, std::max(total, received), true);
    return {.ok = true};
}

// Asks for fresh addresses when `refresh` is there; none when it is not, or gives none.
using Refresh = std::function<std::optional<std::vector<std::string>>(std::string_view why)>;

// Saves the bytes of the first address that gives them whole into one target. An address
// that answers as an expired one does leads to fresh addresses, once, tried from the first.
DownloadOutcome Save(const net::HttpClient& client, std::vector<std::string> urls,
                     const OutputRequest& request, const DownloadSettings& settings,
                     const Refresh& refresh = {}) {
    std::variant<OutputFile, LocalFailure> opened = OutputFile::Open(request);
    // A file that cannot be opened fails before any request is made; local is set unless the
    // failure is OfTheName.
    if (auto* failure = std::get_if<LocalFailure>(&opened)) {
        return {.failure = failure->Message(Shown(settings, failure->path)),
                .local = !failure->OfTheName(),
                .localFailure = *failure};
    }
    OutputFile& file = std::get<OutputFile>(opened);
    // This text is returned only when urls is empty and the loop never runs.
    Attempt attempt{.failure = "the service gave no address to download"};
    // Without a refresh callback, refreshed starts true, so no refresh is ever tried.
    bool refreshed = !refresh;
    size_t next = 0;
    while (next < urls.size()) {
        attempt = Fetch(client, urls[next++], file, settings);
        // The loop stops at success, a file failure or a cancel. It also stops when the file
        // cannot be rewound, since the next address must write from the start.
        if (attempt.ok || attempt.local || attempt.cancelled || !file.Rewind()) break;
        // Only 403 and 410 lead to a refresh, and only once per Save. Fresh addresses restart the
        // loop at the first one; when none come, the remaining old addresses are still tried.
        if (!refreshed && IsStale(attempt.status)) {
            refreshed = true;
            if (std::optional<std::vector<std::string>> fresh =
                    refresh("the address answered HTTP status " + std::to_string(attempt.status))) {
                urls = std::move(*fresh);
                next = 0;
            }
        }
    }
    if (!attempt.ok) {
        return {.failure = attempt.failure,
                .local = attempt.local,
                .localFailure = attempt.local ? std::optional(file.Failure()) : std::nullopt,
                .cancelled = attempt.cancelled};
    }
    if (!file.Commit()) {
        return {.failure = file.Failure().Message(Shown(settings, file.Failure().path)),
                .local = !file.Failure().OfTheName(),
                .localFailure = file.Failure()};
    }
    // Standard output is not a file to list, so nothing counts as saved.
    if (file.IsStandardOutput()) return {};
    return {.saved = {file.Name()}};
}

}  // namespace

DownloadOutcome DownloadWork(const net::HttpClient& client, const resolve::Work& work,
                             const DownloadSettings& settings) {
    OutputRequest request{.path = settings.output, .noClobber = settings.noClobber};
    if (work.type == resolve::WorkType::kVideo) {
        bool asked = false;
        // Asks the settings' refresh and turns its videos into unique addresses; a missing work,
        // or one with no videos, gives none.
        const auto ask = [&](std::string_view why) -> std::optional<std::vector<std::string>> {
            asked = true;
            std::optional<resolve::Work> fresh = settings.refresh(why);
            if (!fresh || fresh->videos.empty()) return std::nullopt;
            return UniqueUrls(fresh->videos);
        };
        std::vector<std::string> urls = UniqueUrls(work.videos);
        // Addresses already past their time are replaced before any request is made. If this ask
        // happened, Save gets no refresh, so the addresses are refreshed at most once per
        // download.
        if (settings.refresh && HasExpired(work.videos)) {
            if (std::optional<std::vector<std::string>> fresh = ask("the addresses have expired"))
                urls = std::move(*fresh);
        }
        request.defaultName = save::DefaultFileName(work, kVideoExtension);
        // A video is one target, so the name callback is asked with 0.
        if (settings.name) request.path = settings.name(0);
        return Save(client, std::move(urls), request, settings,
                    settings.refresh && !asked ? Refresh(ask) : Refresh());
    }
    request.defaultName = save::DefaultFileName(work, kImageExtension);
    // Without namesPictures, one path from name(0) serves every picture, and each picture gets its
    // 1-based number in request.number.
    if (settings.name && !settings.namesPictures) request.path = settings.name(0);
    DownloadOutcome outcome;
    for (size_t i = 0; i < work.images.size(); ++i) {
        request.number = static_cast<int>(i) + 1;
        if (settings.namesPictures) {
            // With namesPictures, each picture gets its own path from name(1), name(2), ... and
            // number is reset to 0.
            request.path = settings.name(request.number);
            request.number = 0;
        }
        // Pictures are saved one by one without a refresh callback, so a stale picture address is
        // not retried with fresh ones.
        DownloadOutcome one = Save(client, {work.images[i]}, request, settings);
        // Files saved before a failure stay listed.
        outcome.saved.insert(outcome.saved.end(), one.saved.begin(), one.saved.end());
        // A failed transfer is recorded and the next picture is still tried; only a file failure
        // or a cancel stops the loop. The outcome keeps the last failure, e.g. "picture 2 of 3:
        // the download failed: HTTP status 404".
        if (!one.Ok()) {
            outcome.failure = "picture " + std::to_string(i + 1) + " of " +
                              std::to_string(work.images.size()) + ": " + one.failure;
            outcome.local = one.local;
            outcome.localFailure = one.localFailure;
            outcome.cancelled = one.cancelled;
            if (one.local || one.cancelled) break;
        }
    }
    // An empty picture list is reported as a failure.
    if (work.images.empty()) outcome.failure = "the service gave no address to download";
    return outcome;
}

}  // namespace tarvo::save
