// One way of asking the service about a work: a route. The service has changed how it
// answers several times; each generation of its answers is one route, and the resolver
// tries its routes in turn until one gives a video or images.
//
// A route is stateless and may be asked from several threads at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"
#include "resolve/work.h"

namespace tarvo::resolve {

// What a route is asked about, and where.
struct RouteTarget {
    std::string itemId;
    std::string cellId;   // empty unless a comment was shared
    std::string webHost;  // host (and port) of the service's web pages and h5 API
    std::string apiHost;  // host (and port) of the app API
};

struct RouteAnswer {
    // The work, when this route found a video or images for it.
    std::optional<Work> work{};
    // Set when the service could not be reached at all; an answer that held nothing (an
    // error, an empty list, a page of another kind) leaves it empty.
    net::Error error{};
};

class Route {
  public:
    virtual ~Route() = default;

    // A short name, reported with the result ("page", "app-api", ...).
    [[nodiscard]] virtual std::string_view Name() const = 0;
    [[nodiscard]] virtual RouteAnswer Ask(const net::HttpClient& client,
                                          const RouteTarget& target) const = 0;
};

// The work's share page: the JSON the page carries in its RENDER_DATA script element.
[[nodiscard]] const Route& SharePageRoute();
// The app's API of a work's comments, which carries the work.
[[nodiscard]] const Route& AppApiRoute();
// The h5 page's API of a work's comments, which carries the work.
[[nodiscard]] const Route& H5ApiRoute();
// The two detail endpoints of the web API that the window's job asks.
[[nodiscard]] const Route& DetailRoute();

// Today's routes first, then the older ones: page, app API, h5 API, detail endpoints.
[[nodiscard]] std::vector<const Route*> CurrentRoutes();

}  // namespace tarvo::resolve
