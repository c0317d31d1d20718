// One way of asking the service about a work: a route. The service has changed how it
// answers several times, and it hands out different copies on different routes; each way
// of asking is one route, and the resolver asks them by a plan and merges what they tell.
//
// A route is stateless and may be asked from several threads at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"
#include "resolve/link_budget.h"
#include "resolve/work.h"

namespace tarvo::resolve {

// What a route is asked about, and where.
struct RouteTarget {
    std::string itemId{};
    std::string cellId{};   // empty unless a comment was shared
    std::string webHost{};  // host (and port) of the service's web pages and h5 API
    std::string apiHost{};  // host (and port) of the app API
    // What the link may still spend; none: each request keeps only its own limit.
    LinkBudget* budget = nullptr;
};

struct RouteAnswer {
    // What the answer told of a work, when it described one: its media may be empty, and its
    // ids may name another work (the merge sees to both). Its title is the work's own text.
    std::optional<Work> work{};
    // A title for when no answer has the work's own text: the page's title, or a share
    // title that is not the service's fixed phrase.
    std::string fallbackTitle{};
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

// Routes asked at once, in the order their answers are merged.
using RouteStage = std::vector<const Route*>;
// Stages asked in turn: a stage is asked only when those before it found no video or images.
using RoutePlan = std::vector<RouteStage>;

// Today's routes at once (page, app API, h5 API), then the detail endpoints of 2020.
[[nodiscard]] RoutePlan CurrentPlan();

}  // namespace tarvo::resolve
