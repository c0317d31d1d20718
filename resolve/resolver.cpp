/*
 * Turns a pasted text into a Resolution. Resolve extracts the first service link and classifies
 * it, then reaches the work's ids directly or through FollowShareLink's redirects. It asks the
 * plan's stages in turn with AskAtOnce and merges all findings so far after each stage. One
 * LinkBudget per call is shared by the share-link hops and every route. The resolver's members are
 * set in the constructor and only read afterwards.
 */
#include "resolve/resolver.h"

#include <algorithm>
#include <iterator>
#include <thread>

#include "resolve/merge.h"

namespace tarvo::resolve {

const std::string_view kDefaultWebHost = TARVO_SERVICE_HOST;
const std::string_view kDefaultApiHost = TARVO_API_HOST;

namespace {

// A share link may lead to the work through a hop or two that do not name it yet.
constexpr int kMaxShareHops = 3;

// "https://HOST" of an absolute address, or empty.
std::string OriginOf(std::string_view url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    const size_t end = url.find_first_of("/?#", scheme + 3);
    return std::string(url.substr(0, end));
}

// Asks every route of `stage` at once: each but the first on a thread of its own, the first
// on the calling one. The answers are in the stage's order.
std::vector<RouteFinding> AskAtOnce(const RouteStage& stage, const net::HttpClient& client,
                                    const RouteTarget& target) {
    // Each task writes only its own slot, so the threads never touch the same element.
    std::vector<RouteFinding> findings(stage.size());
    const auto ask = [&](std::size_t i) {
        const net::RequestLabel label(stage[i]->Name());
        findings[i] = {.route = stage[i]->Name(), .answer = stage[i]->Ask(client, target)};
    };
    {
        // Leaving this block destroys the jthreads, which joins them, so every slot is filled
        // before the findings are returned. An empty stage starts nothing and returns an empty
        // list.
        std::vector<std::jthread> others;
        for (std::size_t i = 1; i < stage.size(); ++i) others.emplace_back(ask, i);
        if (!stage.empty()) ask(0);
    }
    return findings;
}

}  // namespace

std::string FailureText(const Resolution& resolution) {
    switch (resolution.failure) {
        case Failure::kNone:
            return {};
        case Failure::kNoLink:
            return "no link in the input";
        case Failure::kForeignLink:
            return "not a link of the service: " + resolution.link;
        case Failure::kNotAWorkLink:
            return "a link of the service that is not a share link: " + resolution.link;
        case Failure::kUnreachable:
            return "the service could not be reached: " + resolution.netError.text;
        case Failure::kNothingFound:
            return "no video or images found for " + resolution.link;
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

// client_ is declared after options_, so options_.net has already been moved in when the client is
// built from it.
Resolver::Resolver(ResolverOptions options) : options_(std::move(options)), client_(options_.net) {
    // The accepted hosts, in order: the built-in link hosts, the configured web host, then the
    // override when set.
    hosts_.assign(std::begin(kServiceLinkHosts), std::end(kServiceLinkHosts));
    hosts_.push_back(options_.webHost);
    if (!options_.hostOverride.empty()) hosts_.push_back(options_.hostOverride);
}

std::string_view Resolver::AskedHost(const ServiceLink& link) const {
    return options_.hostOverride.empty() ? std::string_view(link.host)
                                         : std::string_view(options_.hostOverride);
}

std::optional<LinkIds> Resolver::FollowShareLink(const std::string& url, LinkBudget& budget,
                                                 net::Error& error) const {
    const net::RequestLabel label("share link");
    std::string next = url;
    // At most kMaxShareHops requests are made. A chain that still names no work after that yields
    // nothing, which Resolve reports as kNothingFound rather than as unreachable.
    for (int hop = 0; hop < kMaxShareHops; ++hop) {
        const net::Result result = budget.Get(client_, next, {});
        if (result.error) {
            error = result.error;
            return std::nullopt;
        }
        const std::optional<std::string> location = result.response.Header("Location");
        // A reply without a redirect is not a network error: error stays unset and the caller sees
        // no ids.
        if (!location || location->empty()) return std::nullopt;
        if (std::optional<LinkIds> ids = IdsFromLocation(*location)) return ids;
        // A hop that names no work yet: follow it, over https, while it stays on the service.
        if (location->front() == '/') {
            next = OriginOf(next) + *location;
        } else if (const std::optional<ServiceLink> link = ParseServiceLink(*location, hosts_);
                   link && link->IsShareLink()) {
            next = ShareRequest(*link, AskedHost(*link));
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

Resolution Resolver::Resolve(std::string_view input) const {
    Resolution resolution;
    const std::optional<std::string> link = ExtractLink(input, hosts_);
    if (!link) {
        resolution.failure = Failure::kNoLink;
        return resolution;
    }
    resolution.link = *link;
    const std::optional<ServiceLink> service = ParseServiceLink(*link, hosts_);
    if (!service) {
        resolution.failure =
            IsOnServiceHost(*link, hosts_) ? Failure::kNotAWorkLink : Failure::kForeignLink;
        return resolution;
    }

    LinkBudget budget(options_.linkTimeout);
    LinkIds ids = service->ids;
    if (service->IsShareLink()) {
        const std::string request = ShareRequest(*service, AskedHost(*service));
        std::optional<LinkIds> found = FollowShareLink(request, budget, resolution.netError);
        // The network error is checked before the missing ids, so a failed request reports
        // kUnreachable even though found is also empty.
        if (resolution.netError) {
            resolution.failure = Failure::kUnreachable;
            return resolution;
        }
        if (!found) {
            resolution.failure = Failure::kNothingFound;
            return resolution;
        }
        ids = std::move(*found);
    }

    const bool override = !options_.hostOverride.empty();
    const RouteTarget target{.itemId = ids.itemId,
                             .cellId = ids.cellId,
                             .webHost = override ? options_.hostOverride : options_.webHost,
                             .apiHost = override ? options_.hostOverride : options_.apiHost,
                             .budget = &budget};
    std::vector<RouteFinding> findings;
    // findings grows across stages, so each merge sees the answers of every stage asked so far,
    // not only the latest one.
    for (const RouteStage& stage : options_.plan) {
        std::vector<RouteFinding> asked = AskAtOnce(stage, client_, target);
        std::move(asked.begin(), asked.end(), std::back_inserter(findings));
        Work work = MergeFindings(findings, target);
        if (work.HasMedia()) {
            resolution.work = std::move(work);
            return resolution;
        }
    }
    // Nothing found: unreachable when no route got an answer at all.
    const auto answered = std::find_if(findings.begin(), findings.end(),
                                       [](const RouteFinding& f) { return !f.answer.error; });
    // The result is unreachable only when at least one route was asked and every one failed to
    // connect; the first finding's error is then reported. An empty plan, or any route that
    // answered, gives kNothingFound.
    if (answered == findings.end() && !findings.empty()) {
        resolution.failure = Failure::kUnreachable;
        resolution.netError = findings.front().answer.error;
    } else {
        resolution.failure = Failure::kNothingFound;
    }
    return resolution;
}

}  // namespace tarvo::resolve
