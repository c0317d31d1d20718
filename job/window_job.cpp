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

// Passes the designed job's writes on, notes whether it found an address, and holds back
// its last step (the page becoming End) until the fallback has had its turn.
class FallbackOutput final : public JobOutput {
  public:
    FallbackOutput(JobOutput& output, const Text& link, const WindowJobOptions& options)
        : output_(output), link_(link), options_(options) {}

    void SetUser(const Text& user) override {
        user_ = user;
        output_.SetUser(user);
    }
    void SetDownUrl1(const Text& url) override {
        found_ = found_ || !url.empty();
        output_.SetDownUrl1(url);
    }
    void SetDownUrl2(const Text& url) override {
        found_ = found_ || !url.empty();
        output_.SetDownUrl2(url);
    }
    void SetTitle(const Text& title) override { output_.SetTitle(title); }
    void SetPage(Page page) override {
        if (page == Page::kEnd && !found_) Fallback();
        output_.SetPage(page);
    }

  private:
    void Fallback() {
        resolve::ResolverOptions options = options_.resolver;
        options.plan = FallbackPlan();
        const resolve::Resolution resolution = resolve::Resolver(options).Resolve(GbkToUtf8(link_));
        if (!resolution.work) return;
        const resolve::Work& work = *resolution.work;
        // For a shared comment whose author the routes did not name, the designed job's
        // answer from the comment endpoint, when it had one, is the right user.
        const bool keepUser = !work.cellId.empty() && work.commentAuthor.empty() && !user_.empty();
        output_.SetUser(keepUser ? user_ : Utf8ToGbk(work.SharingUser()));
        output_.SetDownUrl1(Utf8ToGbk(work.Address(0)));
        output_.SetDownUrl2(Utf8ToGbk(work.Address(1)));
        output_.SetTitle(Utf8ToGbk(work.title));
    }

    JobOutput& output_;
    const Text& link_;
    const WindowJobOptions& options_;
    Text user_;
    bool found_ = false;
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

void WindowJob(const Text& link, JobOutput& output, const WindowJobOptions& options) {
    if (!options.currentRoutes) {
        ShareLinkJob(link, output, options.job);
        return;
    }
    FallbackOutput fallback(output, link, options);
    ShareLinkJob(link, fallback, options.job);
}

}  // namespace tarvo
