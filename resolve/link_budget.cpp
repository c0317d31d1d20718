/*
 * Runs each GET for one link under a shared deadline and a shared list of hosts that timed out.
 * Get first checks the stall list. When a limit is set, it shortens the request's maxTime to the
 * time left if that is tighter than both the client's and the call's own limits. A timeout then
 * adds the host to the list under the mutex, so later calls from any thread skip that host.
 */
#include "resolve/link_budget.h"

#include <algorithm>

#include "base/ascii.h"

namespace tarvo::resolve {
namespace {

net::Result Unsent(net::Error error) {
    net::Result result;
    result.error = std::move(error);
    return result;
}

}  // namespace

std::string_view HostOfUrl(std::string_view url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    const std::string_view rest = url.substr(scheme + 3);
    return rest.substr(0, rest.find_first_of("/?#"));
}

LinkBudget::LinkBudget(std::chrono::milliseconds limit)
    : limit_(limit), deadline_(std::chrono::steady_clock::now() + limit) {}

bool LinkBudget::Stalled(std::string_view host) const {
    const std::lock_guard lock(mutex_);
    return std::any_of(stalled_.begin(), stalled_.end(), [host](const std::string& stalled) {
        return base::EqualsIgnoringAsciiCase(stalled, host);
    });
}

net::Error LinkBudget::SpentError() const {
    // to_string prints six decimals, so trailing zeros and then a bare dot are cut: 1500 ms gives
    // "1.500000" and then "1.5", while 2000 ms gives "2".
    const auto seconds = std::chrono::duration<double>(limit_).count();
    std::string text = std::to_string(seconds);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return {net::ErrorKind::kTimedOut, "the link's time limit of " + text + " s ran out"};
}

net::Result LinkBudget::Get(const net::HttpClient& client, std::string_view url,
                            net::GetOptions options) {
    const std::string_view host = HostOfUrl(url);
    // The stall check ignores letter case and comes before the deadline check.
    if (Stalled(host)) {
        return Unsent({net::ErrorKind::kTimedOut,
                       std::string(host) + " stopped answering earlier on this link"});
    }
    bool capped = false;
    if (limit_.count() > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Unsent(SpentError());
        const std::chrono::milliseconds own = client.Options().maxTime;
        // A maxTime of zero means that side sets no limit; left replaces the limit only when it is
        // tighter than both. Example: 3000 ms left, client 10000, call 0 gives 3000 and marks the
        // call capped.
        if ((own.count() == 0 || left < own) &&
            (options.maxTime.count() == 0 || left < options.maxTime)) {
            options.maxTime = left;
            capped = true;
        }
    }
    net::Result result = client.Get(url, options);
    // Every timeout stalls the host, capped or not; a capped one reports the link's limit instead
    // of the request's.
    if (result.error.kind == net::ErrorKind::kTimedOut) {
        {
            const std::lock_guard lock(mutex_);
            stalled_.emplace_back(host);
        }
        if (capped) result.error = SpentError();
    }
    return result;
}

}  // namespace tarvo::resolve
