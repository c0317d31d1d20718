#include "job/window_job.h"

#include <cstdlib>
#include <utility>

#include "text/conversion.h"

namespace tarvo {

const bool kCurrentRoutesBuiltIn = TARVO_CURRENT_ROUTES != 0;

namespace {

// The fallback's plan: today's routes at once, as tarvo-cli asks them; the designed job has
// asked the detail endpoints already.
resolve::RoutePlan FallbackPlan() {
    return {{&resolve::SharePageRoute(), &resolve::AppApiRoute(), &resolve::H5ApiRoute()}};
}

// Passes the designed job's writes on in UTF-8, notes what it found, and holds back its
// last step (the page becoming End) until the fallback has had its turn.
class FallbackOutput final : public JobOutput {
  public:
    FallbackOutput(JobOutput& output, const Text& link, const WindowJobOptions& options)
        : output_(output), link_(link), options_(options) {}

    void SetUser(const Text& user) override {
        user_ = GbkToUtf8(user);
        output_.SetUser(user_);
    }
    void SetDownUrl1(const Text& url) override { SetDownUrl(0, url); }
    void SetDownUrl2(const Text& url) override { SetDownUrl(1, url); }
    void SetTitle(const Text& title) override {
        title_ = GbkToUtf8(title);
        output_.SetTitle(title_);
    }
    void SetPage(Page page) override {
        if (page == Page::kEnd) {
            const bool found = !urls_[0].empty() || !urls_[1].empty();
            if (found || !options_.currentRoutes || !Fallback()) TellDesignedWork();
        }
        output_.SetPage(page);
    }

  private:
    void SetDownUrl(int n, const Text& url) {
        urls_[n] = GbkToUtf8(url);
        if (n == 0) output_.SetDownUrl1(urls_[n]);
        if (n == 1) output_.SetDownUrl2(urls_[n]);
    }

    // The designed job's findings as a work: its addresses, in its order, and its title.
    void TellDesignedWork() {
        resolve::Work work{.title = title_, .author = user_};
        for (const std::string& url : urls_) {
            if (!url.empty()) work.videos.push_back({.url = url});
        }
        output_.SetWork(work);
    }

    // True when the current routes found the work.
    bool Fallback() {
        resolve::ResolverOptions options = options_.resolver;
        options.plan = FallbackPlan();
        const resolve::Resolution resolution = resolve::Resolver(options).Resolve(GbkToUtf8(link_));
        if (!resolution.work) return false;
        resolve::Work work = *resolution.work;
        // For a shared comment whose author the routes did not name, the designed job's
        // answer from the comment endpoint, when it had one, is the right user.
        const bool keepUser = !work.cellId.empty() && work.commentAuthor.empty() && !user_.empty();
        if (keepUser) work.commentAuthor = user_;
        output_.SetUser(work.SharingUser());
        output_.SetDownUrl1(work.Address(0));
        output_.SetDownUrl2(work.Address(1));
        output_.SetTitle(work.title);
        output_.SetWork(work);
        return true;
    }

    JobOutput& output_;
    const Text& link_;
    const WindowJobOptions& options_;
    Text user_;
    Text title_;
    std::string urls_[2];
};

}  // namespace

WindowJobOptions WindowJobOptionsFromEnvironment() {
    WindowJobOptions options;
    if (const char* host = std::getenv("TARVO_SERVICE_HOST"); host != nullptr && *host != 0) {
        options.job.host = host;
        options.resolver.hostOverride = host;
    }
    if (const char* file = std::getenv("TARVO_CA_FILE"); file != nullptr && *file != 0) {
        options.resolver.net.caFile = file;
    }
    return options;
}

std::optional<resolve::Work> ResolveAgain(const Text& link, const WindowJobOptions& options,
                                          const std::atomic<bool>& cancel) {
    resolve::ResolverOptions resolver = options.resolver;
    resolver.net.cancel = &cancel;
    return resolve::Resolver(resolver).Resolve(GbkToUtf8(link)).work;
}

void WindowJob(const Text& link, JobOutput& output, const WindowJobOptions& options) {
    FallbackOutput fallback(output, link, options);
    ShareLinkJob(link, fallback, options.job);
}

}  // namespace tarvo
