/*
 * Defines the routes the resolver's plan asks: the share page, two comment APIs and the detail
 * endpoints. Each route builds an https address from the target's hosts and ids, fetches it
 * through GetWith and hands the result to a reader from answers.h. The route objects are
 * function-local statics, built once on first use and returned by reference. That keeps the
 * pointers CurrentPlan collects valid for the rest of the program.
 */
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "resolve/answers.h"
#include "resolve/route.h"

namespace tarvo::resolve {
namespace {

constexpr std::string_view kAcceptHtml = "Accept: text/html,application/xhtml+xml,*/*;q=0.8";
constexpr std::string_view kAcceptJson = "Accept: application/json, text/plain, */*";

// Plain concatenation with no separator, so pathAndQuery must start with "/".
std::string Https(std::string_view host, std::string_view pathAndQuery) {
    std::string url = "https://";
    url.append(host).append(pathAndQuery);
    return url;
}

net::Result GetWith(const net::HttpClient& client, const RouteTarget& target,
                    const std::string& url, std::string_view accept) {
    net::GetOptions options{.headerLines = {std::string(accept)}};
    // With a budget, the request counts against the link's shared limit; without one, only the
    // client's own limits apply.
    if (target.budget != nullptr) return target.budget->Get(client, url, std::move(options));
    return client.Get(url, options);
}

class SharePage final : public Route {
  public:
    std::string_view Name() const override { return "page"; }

    RouteAnswer Ask(const net::HttpClient& client, const RouteTarget& target) const override {
        const net::Result result = GetWith(
            client, target, Https(target.webHost, "/ppx/item/" + target.itemId), kAcceptHtml);
        return ReadSharePage(result, target);
    }
};

// The comment APIs: the work rides along in each comment's comment_info.item.
class CommentApi final : public Route {
  public:
    // The request is `before`, the work's id, then `after`; `entries` are the comments whose
    // item is read, in order of preference.
    CommentApi(std::string_view name, bool onApiHost, std::string_view before,
               std::string_view after, std::vector<std::size_t> entries)
        : name_(name),
          onApiHost_(onApiHost),
          before_(before),
          after_(after),
          entries_(std::move(entries)) {}

    std::string_view Name() const override { return name_; }

    RouteAnswer Ask(const net::HttpClient& client, const RouteTarget& target) const override {
        // The app-api route uses the API host, and the h5-api route the web host.
        const std::string& host = onApiHost_ ? target.apiHost : target.webHost;
        const net::Result result = GetWith(
            client, target, Https(host, std::string(before_) + target.itemId + std::string(after_)),
            kAcceptJson);
        return ReadCommentApi(result, target, entries_);
    }

  private:
    // These views refer to the string literals passed by AppApiRoute and H5ApiRoute, which live
    // for the whole program; any other caller must pass text that outlives the route.
    std::string_view name_;
    bool onApiHost_;
    std::string_view before_;
    std::string_view after_;
    std::vector<std::size_t> entries_;
};

class Detail final : public Route {
  public:
    std::string_view Name() const override { return "detail"; }

    RouteAnswer Ask(const net::HttpClient& client, const RouteTarget& target) const override {
        // The shared comment's endpoint is asked beside the work's, not after it.
        std::optional<std::jthread> cellRequest;
        net::Result cell;
        if (!target.cellId.empty()) {
            // The lambda holds references to locals of Ask; the join below keeps them alive until
            // the thread is done.
            cellRequest.emplace([&client, &target, &cell] {
                const net::RequestLabel label("detail");
                cell = GetWith(
                    client, target,
                    Https(target.webHost, "/bds/webapi/cell/detail/?cell_id=" + target.cellId +
                                              "&cell_type=8&source=share"),
                    kAcceptJson);
            });
        }
        const net::Result item =
            GetWith(client, target,
                    Https(target.webHost,
                          "/bds/webapi/item/detail/?item_id=" + target.itemId + "&source=share"),
                    kAcceptJson);
        // cell is read only after this join. When no comment was shared, cell stays a default
        // Result and ReadDetail receives it as it is.
        if (cellRequest) cellRequest->join();
        return ReadDetail(item, cell);
    }
};

}  // namespace

const Route& SharePageRoute() {
    static const SharePage route;
    return route;
}

const Route& AppApiRoute() {
    static const CommentApi route(
        "app-api", true, "/bds/cell/cell_comment/?offset=0&cell_type=1&api_version=1&cell_id=",
        "&ac=wifi&channel=huawei_1319_64&aid=1319&app_name=super", {0});
    return route;
}

const Route& H5ApiRoute() {
    // The h5 route reads comment entry 1 first and falls back to entry 0; the app route reads only
    // entry 0.
    static const CommentApi route(
        "h5-api", false, "/bds/cell/cell_h5_comment/?count=5&aid=1319&app_name=super&cell_id=", "",
        {1, 0});
    return route;
}

const Route& DetailRoute() {
    static const Detail route;
    return route;
}

RoutePlan CurrentPlan() {
    // Two stages: the three current routes together, then the detail endpoints only if those found
    // no media.
    return {{&SharePageRoute(), &AppApiRoute(), &H5ApiRoute()}, {&DetailRoute()}};
}

}  // namespace tarvo::resolve
