// The resolver: from what a user pastes to the work it links to, by the routes the service
// answers on.
//
// It finds the link in the input (the first on the service's hosts), accepts only the
// service's own hosts, takes the work's id from a long link at once or from a share link's
// redirect (one request over https, redirects not followed; a redirect that names no work
// is followed a few hops), then asks its routes by their plan: the routes of a stage at
// once, on the shared connections, the next stage only when those before found no video or
// images; and merges what they tell into one work.
//
// One Resolver may serve any number of threads at once: all of them share its HTTP
// client's connections, TLS sessions and DNS answers. Texts are UTF-8.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"
#include "resolve/link.h"
#include "resolve/route.h"
#include "resolve/work.h"

namespace tarvo::resolve {

// The service's hosts as configured when the project was built.
extern const std::string_view kDefaultWebHost;
extern const std::string_view kDefaultApiHost;

struct ResolverOptions {
    // The service's web host (share links, pages, the h5 API, the detail endpoints).
    std::string webHost{kDefaultWebHost};
    // The host of the app API.
    std::string apiHost{kDefaultApiHost};
    // When not empty, every request goes to this host (and port) instead, over https: the
    // share link's own request included. Links on it are accepted as the service's.
    std::string hostOverride{};
    // How the routes are asked; every route must outlive the resolver.
    RoutePlan plan = CurrentPlan();
    net::ClientOptions net{};
    // The longest one link may take in all, its share link and every route together; 0: no
    // such limit. A host that timed out is not asked again for the same link.
    std::chrono::milliseconds linkTimeout{0};
};

enum class Failure {
    kNone,
    kNoLink,        // the input holds no http(s) address
    kForeignLink,   // the address is not a link of the service; nothing was asked
    kNotAWorkLink,  // a link of the service, but not a share link or a work's; nothing was asked
    kUnreachable,   // the service could not be reached (see netError)
    kNothingFound,  // the service answered, but with no video or images for this link
};

struct Resolution {
    std::string link;  // the address found in the input; empty when there was none
    std::optional<Work> work;
    Failure failure = Failure::kNone;
    net::Error netError;  // why, when failure is kUnreachable

    [[nodiscard]] bool Found() const { return work.has_value(); }
};

// A sentence for a person about a failure ("no link in the input", ...).
[[nodiscard]] std::string FailureText(const Resolution& resolution);

class Resolver {
  public:
    explicit Resolver(ResolverOptions options = {});

    // Resolves one pasted input. Safe to call from several threads at once.
    [[nodiscard]] Resolution Resolve(std::string_view input) const;

    [[nodiscard]] const net::HttpClient& Client() const { return client_; }
    [[nodiscard]] const ResolverOptions& Options() const { return options_; }

  private:
    // Where a link of the service is asked: the host override, else the link's own host.
    [[nodiscard]] std::string_view AskedHost(const ServiceLink& link) const;
    // The ids a share link redirects to, following hops that name no work.
    [[nodiscard]] std::optional<LinkIds> FollowShareLink(const std::string& url, LinkBudget& budget,
                                                         net::Error& error) const;

    ResolverOptions options_;
    std::vector<std::string> hosts_;
    net::HttpClient client_;
};

}  // namespace tarvo::resolve
