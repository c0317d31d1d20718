/*
 * Runs one input through link extraction, share-link redirects and then every route of every stage
 * on its own, and returns a numbered account of each step followed by a block to paste into a bug
 * report. A RequestRecorder is installed as the client's onFinished callback before the Resolver
 * is built, and each step calls Take, so every step lists only the requests made since the step
 * before it. A summary string grows beside the step text. Every exit goes through the finish
 * lambda, which appends the closing block with that summary and the verdict.
 */
#include "cli/doctor.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "cli/format.h"
#include "resolve/link.h"
#include "resolve/merge.h"

namespace tarvo::cli {
namespace {

// A share link is followed through at most this many answers; a longer chain of relative Location
// headers ends with no id.
constexpr int kMostHops = 4;

// The requests of the step in progress, as the client reports them.
class RequestRecorder {
  public:
    // The mutex lets Add and Take run on different threads without losing or tearing a log.
    void Add(const net::RequestLog& log) {
        const std::lock_guard lock(mutex_);
        logs_.push_back(log);
    }
    std::vector<net::RequestLog> Take() {
        const std::lock_guard lock(mutex_);
        // Hands back the logs gathered so far and leaves an empty vector, so the next step starts
        // with none.
        return std::exchange(logs_, {});
    }

  private:
    std::mutex mutex_;
    std::vector<net::RequestLog> logs_;
};

// 1234567 microseconds becomes "1.23 s".
std::string Seconds(std::chrono::microseconds elapsed) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(elapsed.count()) / 1e6);
    return text;
}

// "  GET URL -> 200, 0.01 s" for each request of a step.
std::string RequestLines(const std::vector<net::RequestLog>& logs) {
    std::string text;
    // Each request line is indented four spaces and its URL is cut at 160 code points. A request
    // that failed shows its error kind and escaped text instead of a status.
    for (const net::RequestLog& log : logs) {
        text += "    " + log.method + " " + ShortForMessage(log.url, 160) + " -> " +
                (log.error ? std::string(net::ErrorKindName(log.error.kind)) + " (" +
                                 EscapeForTerminal(log.error.text) + ")"
                           : std::to_string(log.status)) +
                ", " + Seconds(log.elapsed) + "\n";
    }
    return text;
}

// What a route's answer gave, in a few words.
std::string Gave(const resolve::Work& work) {
    int clean = 0;
    int marked = 0;
    int unknown = 0;
    // watermarked is optional: unset counts as unknown, true as marked and false as clean.
    for (const resolve::VideoAddress& video : work.videos) {
        if (!video.watermarked) {
            ++unknown;
        } else {
            ++(*video.watermarked ? marked : clean);
        }
    }
    // For example, videos marked {false, true, unset} with two images give: title "…", 1 clean, 1
    // marked, 1 unknown, 2 images. The unknown part appears only when there is at least one
    // unknown video.
    std::string gave =
        "title " +
        (work.title.empty() ? std::string("none") : "\"" + ShortForMessage(work.title, 40) + "\"") +
        ", " + std::to_string(clean) + " clean, " + std::to_string(marked) + " marked";
    if (unknown > 0) gave += ", " + std::to_string(unknown) + " unknown";
    return gave + ", " + std::to_string(work.images.size()) + " images";
}

// answered, empty, error or unreachable, by the answer and the requests that gave it.
std::string Outcome(const resolve::RouteAnswer& answer, const std::vector<net::RequestLog>& logs,
                    const std::string& itemId) {
    // The order of checks matters: a route error wins over anything else the route returned.
    if (answer.error) return "unreachable";
    // A work counts as answered only when it has media and its itemId is empty or equals the asked
    // id, so an answer about another item is not counted.
    if (answer.work && answer.work->HasMedia() &&
        (answer.work->itemId.empty() || answer.work->itemId == itemId)) {
        return "answered";
    }
    // Any status outside 200..299 among the step's requests makes the outcome "error". With no
    // requests at all, or only 2xx ones, the outcome is "empty".
    for (const net::RequestLog& log : logs) {
        if (log.status < 200 || log.status >= 300) return "error";
    }
    return "empty";
}

}  // namespace

DoctorReport Doctor(const std::string& input, resolve::ResolverOptions options,
                    std::string_view version) {
    // The callback is copied into the options, and the shared pointer lets every copy of it keep
    // the recorder alive.
    auto recorder = std::make_shared<RequestRecorder>();
    // This replaces any callback the caller set, such as the per-request logger used in verbose
    // runs.
    options.net.onFinished = [recorder](const net::RequestLog& log) { recorder->Add(log); };
    const resolve::Resolver resolver(options);
    const net::HttpClient& client = resolver.Client();
    // When an override host is set, it is accepted as a link host and replaces the share, web and
    // api hosts in every request.
    const bool override = !options.hostOverride.empty();
    // The hosts a link may name: the service's fixed link hosts, the configured web host, and the
    // override host when one is given.
    std::vector<std::string> hosts(std::begin(resolve::kServiceLinkHosts),
                                   std::end(resolve::kServiceLinkHosts));
    hosts.push_back(options.webHost);
    if (override) hosts.push_back(options.hostOverride);

    DoctorReport report;
    // text refers into report, so the report that finish returns carries everything appended so
    // far.
    std::string& text = report.text;
    std::string summary;  // the block's lines of the link and routes
    // The block names only the built-in default hosts and says whether an override is "set" or
    // "none", so the user's own host never appears in it.
    const auto finish = [&](const std::string& verdict) {
        text += "\n--- tarvo-cli doctor: paste from here into a bug report ---\n";
        text += "version: tarvo-cli " + std::string(version) + "\n";
        text += "build: web host " + std::string(resolve::kDefaultWebHost) + ", api host " +
                std::string(resolve::kDefaultApiHost) + ", host override " +
                (override ? "set" : "none") + ", compiler " + __VERSION__ + "\n";
        text += "route table:";
        // Each stage shows its route names in brackets, separated by spaces, for example " [a b]
        // [c]".
        for (const resolve::RouteStage& stage : options.plan) {
            text += " [";
            for (size_t i = 0; i < stage.size(); ++i) {
                text += (i > 0 ? " " : "") + std::string(stage[i]->Name());
            }
            text += "]";
        }
        text += "\n" + summary + "result: " + verdict + "\n--- end ---\n";
        return report;
    };

    text += "1. link\n";
    // If either extraction or parsing fails, the result is "no link".
    const std::optional<std::string> link = resolve::ExtractLink(input, hosts);
    const std::optional<resolve::ServiceLink> service =
        link ? resolve::ParseServiceLink(*link, hosts) : std::nullopt;
    if (!service) {
        text += "  no share link of the service in the input\n";
        summary += "link: none\n";
        return finish("no link");
    }
    text += "  " + ShortForMessage(*link, 160) + "\n";
    resolve::LinkIds ids = service->ids;
    text += "2. share link -> id\n";
    if (service->IsShareLink()) {
        summary += "link: share code " + service->shareCode + "\n";
        // The label stands for the whole branch, so every hop's request is made while it is held.
        const net::RequestLabel label("share link");
        std::string next =
            resolve::ShareRequest(*service, override ? options.hostOverride : service->host);
        std::optional<resolve::LinkIds> found;
        // The loop stops on a found id, on an error, on a missing or empty Location, after an
        // absolute Location has been read, or after kMostHops answers.
        for (int hop = 0; hop < kMostHops && !found; ++hop) {
            const net::Result result = client.Get(next);
            const std::optional<std::string> location = result.response.Header("Location");
            if (result.error || !location || location->empty()) break;
            found = resolve::IdsFromLocation(*location);
            if (location->front() != '/') break;
            next = next.substr(0, next.find('/', next.find("://") + 3)) + *location;
        }
        // Taken after the loop, so every hop's request is listed under step 2.
        text += RequestLines(recorder->Take());
        if (!found) {
            text += "  outcome: the share link led to no work\n";
            summary += "share link: no work\n";
            return finish("no id");
        }
        // Ids found through the redirect replace the ones parsed from the link itself.
        ids = *found;
    } else {
        summary += "link: long link\n";
        text += "  none asked: the id is in the link\n";
    }
    text += "  outcome: item id " + ids.itemId +
            (ids.cellId.empty() ? std::string() : ", comment id " + ids.cellId) + "\n";
    summary += "item id: " + ids.itemId + "\n";

    // With an override host set, both web and api requests go to that host.
    const resolve::RouteTarget target{.itemId = ids.itemId,
                                      .cellId = ids.cellId,
                                      .webHost = override ? options.hostOverride : options.webHost,
                                      .apiHost = override ? options.hostOverride : options.apiHost};
    std::vector<resolve::RouteFinding> findings;
    // Steps are numbered from 3, one per route across all stages, so the merged line takes the
    // number after the last route.
    int step = 3;
    for (const resolve::RouteStage& stage : options.plan) {
        for (const resolve::Route* route : stage) {
            const std::string name(route->Name());
            resolve::RouteAnswer answer;
            {
                const net::RequestLabel label(route->Name());
                answer = route->Ask(client, target);
            }
            // Taken right after Ask, so these logs belong to this route only.
            const std::vector<net::RequestLog> logs = recorder->Take();
            const std::string outcome = Outcome(answer, logs, ids.itemId);
            text += std::to_string(step++) + ". route " + name + "\n" + RequestLines(logs) +
                    "  outcome: " + outcome;
            if (answer.error) text += " (" + EscapeForTerminal(answer.error.text) + ")";
            if (answer.work) text += "; gave " + Gave(*answer.work);
            text += "\n";
            summary += "route " + name + ": " + outcome +
                       (answer.work ? " (" + Gave(*answer.work) + ")" : std::string()) + "\n";
            // The answer is moved only after its text and summary are written; MergeFindings uses
            // these findings after the loop.
            findings.push_back({route->Name(), std::move(answer)});
        }
    }
    const resolve::Work work = resolve::MergeFindings(findings, target);
    const bool images = work.type == resolve::WorkType::kImages && !work.images.empty();
    // A video counts as clean only when the first merged video is known to be unwatermarked; an
    // unset state does not count.
    report.clean = images || (!work.videos.empty() && work.videos.front().watermarked == false);
    // The verdict is chosen in this order: an image post, then a clean copy, then nothing found,
    // and otherwise only marked or unknown copies.
    const std::string verdict =
        images ? "an image post of " + std::to_string(work.images.size()) + " pictures, from " +
                     work.route
        : report.clean ? "the clean copy, from " + work.route
        : work.videos.empty()
            ? "nothing found"
            : std::string("only a copy with the watermark or of unknown state, from ") + work.route;
    text += std::to_string(step) + ". merged: " + verdict + "\n";
    return finish(verdict);
}

}  // namespace tarvo::cli
